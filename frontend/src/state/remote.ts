// Store changes of remote dictation.
import type { RemoteReceiverStatus } from "../types/records";
import { updateState } from "./store";

export function setRemoteReceiverStatus(status: RemoteReceiverStatus | null): void {
  updateState((state) => {
    state.remoteReceiverStatus = status;
  });
}
