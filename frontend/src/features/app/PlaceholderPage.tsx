// A page whose content has not been built yet: its title only.
import { Box, Typography } from "@mui/material";
import { Message } from "../../i18n/Message";

export function PlaceholderPage({ title }: { title: string }) {
  return (
    <Box sx={{ p: 4 }} data-testid="page">
      <Typography variant="h4" component="h1">
        <Message defaultMessage={title} />
      </Typography>
    </Box>
  );
}
