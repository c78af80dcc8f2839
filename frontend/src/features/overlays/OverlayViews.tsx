// The two overlay windows' views. They draw on a transparent page and keep their store in step with the
// main window's "overlay_sync" events.
import { useEventSubscription } from "../../state/useEventSubscription";
import { ToastOverlay } from "../toast/ToastOverlay";
import { PillOverlay } from "../pill/PillOverlay";
import { mergeOverlaySync } from "./overlaySync";

function OverlaySyncReceiver() {
  useEventSubscription<Record<string, unknown>>("overlay_sync", (payload) => mergeOverlaySync(payload));
  return null;
}

export function PillOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <PillOverlay />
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
