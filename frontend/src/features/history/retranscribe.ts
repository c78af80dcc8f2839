// Retranscription of a stored recording: the samples transcribed again with the current settings and the
// chosen language, cleaned up, rewritten in the chosen tone, and stored over the row's texts and metadata.
import { getLogger } from "../../bridge/logger";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import { putTranscription, setRetranscribing } from "../../state/history";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { Transcription } from "../../types/records";
import { errorMessage } from "../../utils/common";
import { postProcessTranscript } from "../llm/postProcess";
import { sanitizeTranscript } from "../llm/sanitize";
import { transcribeAudioBatch } from "../stt/batch";

const log = getLogger();

export interface RetranscribeChoice {
  toneId: string | null;
  language: string;
}

/** Runs one retranscription; the row's stored form replaces it in the store. Fails with the reason. */
export async function retranscribeRecord(id: string, choice: RetranscribeChoice): Promise<Transcription> {
  const record = getState().transcriptionById[id];
  if (!record) throw new Error("Transcription not found.");
  const repo = getTranscriptionRepository();
  const audio = await repo.loadTranscriptionAudio(id);
  const batch = await transcribeAudioBatch({ samples: audio.samples, sampleRate: audio.sampleRate, dictationLanguage: choice.language });
  // The clean-up applies the replacement terms itself; applying them before it as well would replace a
  // term's own result a second time ("C" → "C++" → "C++++").
  const sanitized = sanitizeTranscript(batch.rawTranscript);
  const post = await postProcessTranscript({ rawTranscript: sanitized, toneId: choice.toneId, dictationLanguage: choice.language });
  const text = post.transcript;
  if (!text.trim()) throw new Error("Retranscription produced no text.");
  const meta = { ...batch.metadata, ...post.metadata };
  const warnings = [...batch.warnings, ...post.warnings];
  const updated: Transcription = { ...record, transcript: text, sanitizedTranscript: sanitized, rawTranscript: batch.rawTranscript || text };
  // An absent value is stored as null: nothing of the earlier run is kept.
  const set = <K extends keyof Transcription>(key: K, value: Transcription[K] | null | undefined) => {
    if (value === null || value === undefined) delete updated[key];
    else updated[key] = value;
  };
  set("modelSize", meta.modelSize);
  set("inferenceDevice", meta.inferenceDevice);
  set("transcriptionPrompt", meta.transcriptionPrompt);
  set("postProcessPrompt", meta.postProcessPrompt);
  set("transcriptionApiKeyId", meta.transcriptionApiKeyId);
  set("postProcessApiKeyId", meta.postProcessApiKeyId);
  set("transcriptionMode", meta.transcriptionMode);
  set("postProcessMode", meta.postProcessMode);
  set("postProcessDevice", meta.postProcessDevice);
  // The durations are this run's: the old ones measured another transcription.
  set("transcriptionDurationMs", batch.metadata.transcriptionDurationMs);
  set("postprocessDurationMs", post.metadata.postprocessDurationMs);
  set("warnings", warnings.length > 0 ? warnings : null);
  const stored = await repo.updateTranscription(updated);
  putTranscription(stored);
  return stored;
}

/** The dialog's "Transcribe": the id is marked while it runs, and a failure is shown. */
export async function runRetranscription(id: string, choice: RetranscribeChoice): Promise<void> {
  if (getState().transcriptions.retranscribingIds.includes(id)) return;
  setRetranscribing(id, true);
  try {
    await retranscribeRecord(id, choice);
  } catch (error) {
    log.error("Failed to retranscribe audio", error);
    showErrorSnackbar(errorMessage(error) || "Unable to retranscribe audio snippet.");
  } finally {
    setRetranscribing(id, false);
  }
}
