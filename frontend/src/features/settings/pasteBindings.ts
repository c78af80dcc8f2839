// The paste key of each application target: stored with the target's other fields unchanged.
import { getLogger } from "../../bridge/logger";
import { getAppTargetRepository } from "../../repos/recordRepositories";
import { putAppTarget } from "../../state/appTargets";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";

export const NOT_REGISTERED = "App target is not registered.";
export const PASTE_KEYBIND_FAILURE = "Failed to update app target paste keybind.";

export type PasteKeybindChoice = "ctrl+v" | "ctrl+shift+v";

/** Stores "ctrl+shift+v", or null for the default ctrl+v. Shows its own failure and rethrows it. */
export async function setAppTargetPasteKeybind(id: string, keybind: string | null): Promise<void> {
  const target = getState().appTargetById[id];
  if (!target) {
    showErrorSnackbar(NOT_REGISTERED);
    throw new Error(NOT_REGISTERED);
  }
  try {
    const saved = await getAppTargetRepository().upsertAppTarget({ ...target, pasteKeybind: keybind });
    putAppTarget(saved);
  } catch (error) {
    getLogger().error("Failed to update app target paste keybind", error);
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    showErrorSnackbar(message || PASTE_KEYBIND_FAILURE);
    throw error;
  }
}

export const savePasteChoice = (id: string, choice: PasteKeybindChoice) =>
  setAppTargetPasteKeybind(id, choice === "ctrl+v" ? null : choice);

/** The targets as the store holds them, refreshed from the database (the dialog shows what it has meanwhile). */
export async function loadAppTargets(): Promise<void> {
  try {
    for (const target of await getAppTargetRepository().listAppTargets()) putAppTarget(target);
  } catch (error) {
    getLogger().error("Failed to load app targets", error);
  }
}
