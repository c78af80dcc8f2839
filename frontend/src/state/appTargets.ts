// Store changes of the app targets (the applications dictated into).
import type { AppTarget } from "../types/records";
import type { LoadStatus } from "./clientState";
import { updateState } from "./store";

export function putAppTarget(target: AppTarget): void {
  updateState((state) => {
    state.appTargetById[target.id] = target;
  });
}

/** The stored targets as read at start; the registration may store rows from now on. */
export function putLoadedAppTargets(targets: readonly AppTarget[]): void {
  updateState((state) => {
    for (const target of targets) state.appTargetById[target.id] = target;
    state.appTargetsStatus = "success";
  });
}

export function setAppTargetsStatus(status: LoadStatus): void {
  updateState((state) => {
    state.appTargetsStatus = status;
  });
}

export function forgetAppTarget(id: string): void {
  updateState((state) => {
    delete state.appTargetById[id];
  });
}
