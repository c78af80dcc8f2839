// The pill overlay window's view, drawn on a transparent page.
import { PillOverlay } from "../pill/PillOverlay";
import { OverlaySyncReceiver } from "./OverlaySyncReceiver";

export function PillOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <PillOverlay />
    </>
  );
}
