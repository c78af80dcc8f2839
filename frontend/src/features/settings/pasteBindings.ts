// The paste key of each application target as the app paste bindings dialog chooses it. The target's
// actions themselves (load, store with its other fields unchanged, failure texts) live with the app
// targets.
import { loadAppTargets as loadStoredAppTargets, setAppTargetPasteKeybind } from "../appTargets/appTargetActions";

export type PasteKeybindChoice = "ctrl+v" | "ctrl+shift+v";

/** "ctrl+v" stores no keybind (the default); the other choice is stored as it is. */
export const savePasteChoice = (id: string, choice: PasteKeybindChoice) =>
  setAppTargetPasteKeybind(id, choice === "ctrl+v" ? null : choice);

/** The targets refreshed while the dialog opens; a failed load is logged there and the dialog shows what the store has. */
export const loadAppTargets = () => loadStoredAppTargets().catch(() => undefined);
