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

/** One hotkey saved or about to be: it replaces the one of its id and joins the list when new. */
export function putHotkey(hotkey: Hotkey): void {
  updateState((state) => {
    state.hotkeyById[hotkey.id] = hotkey;
    if (!state.settings.hotkeyIds.includes(hotkey.id)) state.settings.hotkeyIds.push(hotkey.id);
  });
}

/** While set, a combination is being captured and the hotkeys are suspended. */
export function setRecordingHotkey(recording: boolean): void {
  updateState((state) => {
    state.isRecordingHotkey = recording;
  });
}
