// Store changes of the app targets (the applications dictated into).
import type { AppTarget } from "../types/records";
import { updateState } from "./store";

export function putAppTarget(target: AppTarget): void {
  updateState((state) => {
    state.appTargetById[target.id] = target;
  });
}
