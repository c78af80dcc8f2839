// The toast overlay window's view, drawn on a transparent page.
import { ToastOverlay } from "../toast/ToastOverlay";
import { OverlaySyncReceiver } from "./OverlaySyncReceiver";

export function ToastOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <ToastOverlay />
    </>
  );
}
