// The toast overlay window's view.
import { ToastOverlay } from "../toast/ToastOverlay";
import { OverlaySyncReceiver } from "./OverlayViews";

export function ToastOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <ToastOverlay />
    </>
  );
}
