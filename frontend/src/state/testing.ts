// For tests only (the import rules keep it out of the application): arranges any state a test needs
// before it exercises the actions under test.
import { updateState, type StateDraft } from "./store";

export function arrangeState(mutation: (draft: StateDraft) => void): void {
  updateState(mutation);
}
