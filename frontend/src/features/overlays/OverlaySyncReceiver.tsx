// Keeps an overlay window's store in step with the main window's "overlay_sync" events. Each overlay's
// view is a module of its own (PillOverlayView, ToastOverlayView), so the toast window never evaluates
// the pill's code (its waveform and the assistant panel).
import { useEventSubscription } from "../../state/useEventSubscription";
import { mergeOverlaySync } from "./overlaySync";

export function OverlaySyncReceiver() {
  useEventSubscription<Record<string, unknown>>("overlay_sync", (payload) => mergeOverlaySync(payload));
  return null;
}
