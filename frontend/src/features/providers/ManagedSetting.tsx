// The box shown in place of a form whose setting the organisation's policy fixes. The policy carries no
// organisation name today, so it reads "your organization" unless one is given.
import { Box, Typography } from "@mui/material";
import { Message, useText } from "../../i18n/Message";

export function ManagedSettingBox({ org }: { org?: string | null }) {
  const t = useText();
  return (
    <Box data-testid="managed-setting" sx={{ border: 1, borderColor: "divider", borderRadius: 2, px: 2, py: 1.5, m: 2 }}>
      <Typography variant="body2" color="text.secondary">
        <Message defaultMessage="This setting is managed by {org}." values={{ org: org || t("your organization") }} />
      </Typography>
    </Box>
  );
}
