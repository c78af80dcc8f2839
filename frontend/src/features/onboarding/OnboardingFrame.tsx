// The two columns of every onboarding page: "Back", the content and the actions on the left; the
// illustration or the page's card on the right.
import ArrowBackIcon from "@mui/icons-material/ArrowBack";
import { Box, Button, Typography } from "@mui/material";
import type { ReactNode } from "react";
import { Message } from "../../i18n/Message";

export function OnboardingFrame({
  title,
  text,
  children,
  actions,
  side,
  onBack,
}: {
  title: ReactNode;
  text: ReactNode;
  children?: ReactNode;
  actions: ReactNode;
  side: ReactNode;
  onBack: () => void;
}) {
  return (
    <Box data-testid="page" sx={{ flex: 1, display: "flex", minHeight: 0, width: "100%" }}>
      <Box sx={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", px: 4, py: 2 }}>
        <Box>
          <Button startIcon={<ArrowBackIcon />} onClick={onBack} data-testid="onboarding-back">
            <Message defaultMessage="Back" />
          </Button>
        </Box>
        <Box sx={{ flex: 1, minHeight: 0, overflowY: "auto", display: "flex", flexDirection: "column", justifyContent: "center", py: 2 }}>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 700, mb: 1 }}>
            {title}
          </Typography>
          <Typography color="text.secondary" sx={{ mb: 3 }}>
            {text}
          </Typography>
          {children}
        </Box>
        <Box sx={{ display: "flex", justifyContent: "flex-end", gap: 1, pt: 1 }}>{actions}</Box>
      </Box>
      <Box
        sx={{
          flex: 1,
          minWidth: 0,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          bgcolor: "action.hover",
          borderLeft: 1,
          borderColor: "divider",
          p: 3,
        }}
      >
        {side}
      </Box>
    </Box>
  );
}
