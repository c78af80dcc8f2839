import { Box, CircularProgress } from "@mui/material";
import { useText } from "../../i18n/Message";

/** A spinner centred in the space it is given. */
export function CentredSpinner() {
  const t = useText();
  return (
    <Box sx={{ flex: 1, height: "100%", width: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <CircularProgress aria-label={t("Loading…")} />
    </Box>
  );
}
