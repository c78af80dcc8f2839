// Store changes made by the main window's background controllers: the back end's abilities, the
// permissions, and the dialog a toast opens.
import type { PermissionStatus } from "../types/records";
import { deepEqual } from "../utils/deepEqual";
import { updateState } from "./store";

export function putBackendAbilities(abilities: { hotkeyStrategy?: string | null; supportsAppDetection?: boolean; supportsPasteKeybinds?: boolean }): void {
  updateState((state) => {
    if (abilities.hotkeyStrategy !== undefined) state.hotkeyStrategy = abilities.hotkeyStrategy;
    if (abilities.supportsAppDetection !== undefined) state.supportsAppDetection = abilities.supportsAppDetection;
    if (abilities.supportsPasteKeybinds !== undefined) state.supportsPasteKeybinds = abilities.supportsPasteKeybinds;
  });
}

/** Each permission replaces the stored one only when it differs, so an unchanged poll changes nothing. */
export function putPermissions(microphone: PermissionStatus | null, accessibility: PermissionStatus | null): void {
  updateState((state) => {
    if (!deepEqual(state.permissions.microphone, microphone)) state.permissions.microphone = microphone;
    if (!deepEqual(state.permissions.accessibility, accessibility)) state.permissions.accessibility = accessibility;
  });
}

export function openAgentModeDialog(): void {
  updateState((state) => {
    state.settings.agentModeDialogOpen = true;
  });
}
