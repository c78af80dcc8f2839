// Store changes of the tones: the loaded tones and the tones page's selection.
import type { ToneRecord } from "../types/records";
import { updateState } from "./store";

/** Adds and overwrites tones; never removes one. */
export function putTones(tones: readonly ToneRecord[]): void {
  updateState((state) => {
    for (const tone of tones) state.toneById[tone.id] = tone;
  });
}

export function selectToneOnTonesPage(id: string | null): void {
  updateState((state) => {
    state.tones.selectedToneId = id;
    state.tones.isCreating = false;
  });
}

/** Drops a deleted tone, its selection on the tones page and the preference naming it as the default. */
export function forgetTone(id: string): void {
  updateState((state) => {
    delete state.toneById[id];
    if (state.tones.selectedToneId === id) state.tones.selectedToneId = null;
    if (state.userPrefs?.activeToneId === id) state.userPrefs.activeToneId = null;
  });
}
