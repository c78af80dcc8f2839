// The two overlay windows' views. They draw on a transparent page and keep their store in step with the
// main window's "overlay_sync" events.
import { Box } from "@mui/material";
import { useEventSubscription } from "../../bridge/useEventSubscription";
import { ToastOverlay } from "../toast/ToastOverlay";
import { mergeOverlaySync } from "./overlaySync";

function OverlaySyncReceiver() {
  useEventSubscription<Record<string, unknown>>("overlay_sync", (payload) => mergeOverlaySync(payload));
  return null;
}

export function PillOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <Box data-testid="pill-overlay" sx={{ position: "fixed", inset: 0, background: "transparent" }} />
    </>
  );
}

export function ToastOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <ToastOverlay />
    </>
  );
}
