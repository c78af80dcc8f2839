// Store changes of the toast overlay: the toast on screen.
import { updateState } from "./store";

export function setCurrentToast(toast: unknown | null): void {
  updateState((state) => {
    state.currentToast = toast;
  });
}
