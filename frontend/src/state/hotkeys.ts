// Store changes of the keyboard: the stored hotkeys as loaded, the keys held now and how the back end
// listens for them.
import type { Hotkey } from "../types/records";
import { updateState } from "./store";

export function markHotkeysLoading(): void {
  updateState((state) => {
    state.settings.hotkeysStatus = "loading";
  });
}

/** Adds and overwrites the loaded hotkeys and lists them in the loaded order. */
export function putLoadedHotkeys(hotkeys: readonly Hotkey[]): void {
  updateState((state) => {
    for (const hotkey of hotkeys) state.hotkeyById[hotkey.id] = hotkey;
    state.settings.hotkeyIds = hotkeys.map((h) => h.id);
    state.settings.hotkeysStatus = "success";
  });
}

export function markHotkeysFailed(): void {
  updateState((state) => {
    state.settings.hotkeysStatus = "error";
  });
}

export function setKeysHeld(keys: string[]): void {
  updateState((state) => {
    state.keysHeld = keys;
  });
}

export function setHotkeyStrategy(strategy: string | null): void {
  updateState((state) => {
    state.hotkeyStrategy = strategy;
  });
}

/** A trigger of an action from the compositor: its counter goes up by one. */
export function countHotkeyTrigger(actionName: string): void {
  updateState((state) => {
    state.hotkeyTriggers[actionName] = (state.hotkeyTriggers[actionName] ?? 0) + 1;
  });
}

/** A hotkey as the settings change it: put in at once (new ids appended), before the back end has it. */
export function putHotkey(hotkey: Hotkey): void {
  updateState((state) => {
    state.hotkeyById[hotkey.id] = hotkey;
    if (!state.settings.hotkeyIds.includes(hotkey.id)) state.settings.hotkeyIds.push(hotkey.id);
    state.settings.hotkeysStatus = "success";
  });
}

export function removeHotkeyFromStore(id: string): void {
  updateState((state) => {
    delete state.hotkeyById[id];
    state.settings.hotkeyIds = state.settings.hotkeyIds.filter((h) => h !== id);
  });
}

/** The hotkeys exactly as the back end lists them, replacing every hotkey the store had. */
export function replaceHotkeys(hotkeys: readonly Hotkey[]): void {
  updateState((state) => {
    state.hotkeyById = Object.fromEntries(hotkeys.map((h) => [h.id, h]));
    state.settings.hotkeyIds = hotkeys.map((h) => h.id);
    state.settings.hotkeysStatus = "success";
  });
}

/** True while a hotkey field captures keys: no hotkey action starts meanwhile. */
export function setRecordingHotkey(recording: boolean): void {
  updateState((state) => {
    state.isRecordingHotkey = recording;
  });
}
