// Store changes of the updater slice.
import { createDefaultState, type ClientState } from "./clientState";
import { updateState } from "./store";

export type UpdaterState = ClientState["updater"];

export function changeUpdater(change: Partial<UpdaterState>): void {
  updateState((state) => void Object.assign(state.updater, change));
}

/** Back to the defaults, keeping how long the dialog stays hidden. */
export function resetUpdater(): void {
  updateState((state) => {
    state.updater = { ...createDefaultState().updater, dismissedUntil: state.updater.dismissedUntil };
  });
}
