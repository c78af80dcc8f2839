// Store changes of an overlay window, which holds a copy of slices of the main window's state.
import type { ClientState } from "./clientState";
import { updateState } from "./store";

/** Lays the main window's slices over this window's state, each top-level key replaced whole. */
export function adoptMirroredSlices(slices: Partial<ClientState>): void {
  updateState((state) => {
    for (const [key, value] of Object.entries(slices ?? {})) (state as unknown as Record<string, unknown>)[key] = value;
  });
}
