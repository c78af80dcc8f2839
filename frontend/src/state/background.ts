// Store changes made by the main window's background controllers: the back end's abilities, the
// permissions, the hotkey triggers, the paired devices and the receiver, and the dialogs a toast opens.
import type { PairedRemoteDevice, PermissionStatus, RemoteReceiverStatus } from "../types/records";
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

export function countHotkeyTrigger(actionName: string): void {
  updateState((state) => {
    state.hotkeyTriggers[actionName] = (state.hotkeyTriggers[actionName] ?? 0) + 1;
  });
}

export function putPairedDevices(devices: readonly PairedRemoteDevice[]): void {
  updateState((state) => {
    state.pairedRemoteDeviceById = Object.fromEntries(devices.map((d) => [d.id, d]));
  });
}

export function putReceiverStatus(status: RemoteReceiverStatus | null): void {
  updateState((state) => {
    state.remoteReceiverStatus = status;
  });
}

export function openAgentModeDialog(): void {
  updateState((state) => {
    state.settings.agentModeDialogOpen = true;
  });
}
