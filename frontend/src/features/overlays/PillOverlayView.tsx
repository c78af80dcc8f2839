// The pill overlay window's view.
import { PillOverlay } from "../pill/PillOverlay";
import { OverlaySyncReceiver } from "./OverlayViews";

export function PillOverlayView() {
  return (
    <>
      <OverlaySyncReceiver />
      <PillOverlay />
    </>
  );
}
