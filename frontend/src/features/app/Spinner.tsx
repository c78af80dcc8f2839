import { Box, CircularProgress } from "@mui/material";

/** A spinner centred in the space it is given. */
export function CentredSpinner() {
  return (
    <Box sx={{ flex: 1, height: "100%", width: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <CircularProgress aria-label="loading" />
    </Box>
  );
}
