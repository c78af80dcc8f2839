// Store changes of the recording under way: its mode, its language, how the assistant takes input and the
// translation chosen from the pill (kept in this window only, never saved).
import type { ClientState } from "./clientState";
import { updateState } from "./store";

export function beginRecordingMode(mode: NonNullable<ClientState["activeRecordingMode"]>, language: string | null): void {
  updateState((state) => {
    state.activeRecordingMode = mode;
    state.dictationLanguageOverride = language;
  });
}

/** No recording: no mode, no language, and the assistant back on voice. */
export function endRecordingMode(): void {
  updateState((state) => {
    state.activeRecordingMode = null;
    state.dictationLanguageOverride = null;
    state.assistantInputMode = "voice";
  });
}

export function setAssistantInputMode(mode: ClientState["assistantInputMode"]): void {
  updateState((state) => {
    state.assistantInputMode = mode;
  });
}

export function setTranslationTargetOverride(code: string | null): void {
  updateState((state) => {
    state.translationTargetOverride = code;
  });
}
