// Store changes of the persisted local flags (the store's `local` slice).
import type { LocalFlags } from "./clientState";
import { updateState } from "./store";

export function setLocalFlag(flag: keyof LocalFlags, value: boolean): void {
  updateState((state) => {
    state.local[flag] = value;
  });
}
