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

export interface ToneEditorRequest {
  mode: "create" | "edit";
  toneId?: string | null;
  targetId?: string | null;
  duplicateOfToneId?: string | null;
}

/** The one tone editor of the main window. */
export function openToneEditor(request: ToneEditorRequest): void {
  updateState((state) => {
    state.toneEditor = {
      open: true,
      mode: request.mode,
      toneId: request.toneId ?? null,
      targetId: request.targetId ?? null,
      duplicateOfToneId: request.duplicateOfToneId ?? null,
    };
  });
}

export function closeToneEditor(): void {
  updateState((state) => {
    state.toneEditor.open = false;
  });
}

/** The full-prompt dialog of the tones page. */
export function viewTonePrompt(id: string | null): void {
  updateState((state) => {
    if (id) state.tones.viewingToneId = id;
    state.tones.viewingToneOpen = id !== null;
  });
}
