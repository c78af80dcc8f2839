// The two overlay windows' views. They draw on a transparent page; what they show arrives with the pill and
// the toast themselves.
import { Box } from "@mui/material";

export function PillOverlayView() {
  return <Box data-testid="pill-overlay" sx={{ position: "fixed", inset: 0, background: "transparent" }} />;
}

export function ToastOverlayView() {
  return <Box data-testid="toast-overlay" sx={{ position: "fixed", inset: 0, background: "transparent" }} />;
}
