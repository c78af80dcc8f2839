// Store changes of the history list: a stored or pending transcription put first.
import type { Transcription } from "../types/records";
import { updateState } from "./store";

export function putTranscriptionFirst(transcription: Transcription): void {
  updateState((state) => {
    state.transcriptionById[transcription.id] = transcription;
    const ids = state.transcriptions.transcriptionIds.filter((id) => id !== transcription.id);
    state.transcriptions.transcriptionIds = [transcription.id, ...ids];
  });
}
