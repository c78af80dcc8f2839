// The batch dispatcher every batch path goes through, and the session that transcribes after the stop.
import { getLogger } from "../../bridge";
import { getState } from "../../state/store";
import { errorText } from "../../state/notices";
import { buildDictionaryEntries, buildTranscriptionPrompt } from "../llm/dictionary";
import { discardPromptEcho } from "../llm/sanitize";
import { showToast } from "../toast/showToast";
import { baseLanguage, resolveDictationLanguage, validateDictationLanguage } from "../language/dictationLanguage";
import { createTranscriptionRepository } from "./transcribers";
import type { FinalizeOptions, RecordedAudio, SessionResult, TranscriptionMetadata, TranscriptionSession } from "./types";

const log = getLogger();

export interface BatchRequest {
  samples: RecordedAudio["samples"];
  sampleRate: number;
  dictationLanguage?: string | null;
}

export interface BatchResult {
  rawTranscript: string;
  warnings: string[];
  metadata: TranscriptionMetadata;
}

/** The speech-to-text prompt of the current vocabulary and user. */
export function currentTranscriptionPrompt(): string {
  return buildTranscriptionPrompt(buildDictionaryEntries(getState()));
}

export async function transcribeAudioBatch(request: BatchRequest): Promise<BatchResult> {
  const state = getState();
  const { repo, apiKeyId, warnings } = createTranscriptionRepository(state);
  const language = request.dictationLanguage ? validateDictationLanguage(request.dictationLanguage) : await resolveDictationLanguage(state);
  const base = baseLanguage(language);
  const prompt = currentTranscriptionPrompt();
  log.verbose(
    `[transcription] batch: language=${language}, base=${base}, sampleRate=${request.sampleRate}, promptLength=${prompt.length}, key=${apiKeyId ?? "none"}`,
  );
  const started = performance.now();
  const output = await repo.transcribeAudio({ samples: request.samples, sampleRate: request.sampleRate, prompt, language: base, dictationLanguage: language });
  const elapsed = performance.now() - started;
  const rawTranscript = discardPromptEcho((output.text ?? "").trim(), prompt);
  const mode = output.metadata?.transcriptionMode ?? null;
  log.info(`Transcription complete in ${Math.round(elapsed)}ms (${rawTranscript.length} chars, mode=${mode ?? "unknown"})`);
  const metadata: TranscriptionMetadata = {
    modelSize: output.metadata?.modelSize ?? (state.settings.aiTranscription.modelSize || null),
    inferenceDevice: output.metadata?.inferenceDevice ?? null,
    transcriptionDurationMs: Math.round(elapsed),
    transcriptionPrompt: prompt,
    transcriptionApiKeyId: apiKeyId,
    transcriptionMode: mode,
  };
  if (warnings.length > 0) log.warning(warnings.join("; "));
  return { rawTranscript, warnings: [...new Set(warnings)], metadata };
}

const hasAudio = (audio: RecordedAudio) => !!audio.sampleRate && audio.sampleRate > 0 && !!audio.samples && audio.samples.length > 0;

export class BatchTranscriptionSession implements TranscriptionSession {
  supportsStreaming() {
    return false;
  }

  setInterimResultCallback(_callback?: (text: string) => void) {}

  async onRecordingStart(_sampleRate?: number) {}

  async finalize(audio: RecordedAudio, _options?: FinalizeOptions): Promise<SessionResult> {
    const count = audio.samples?.length ?? 0;
    if (!hasAudio(audio)) {
      log.warning(`Batch session: skipping transcription (rate=${audio.sampleRate}, samples=${count})`);
      return { rawTranscript: null, metadata: {}, warnings: [] };
    }
    log.verbose(`Batch session: transcribing ${count} samples at ${audio.sampleRate} Hz`);
    try {
      const result = await transcribeAudioBatch({ samples: audio.samples, sampleRate: audio.sampleRate! });
      log.verbose(`Batch session: transcript of ${result.rawTranscript.length} chars`);
      return { rawTranscript: result.rawTranscript, metadata: result.metadata, warnings: result.warnings };
    } catch (error) {
      const text = errorText(error);
      log.error("Batch session: transcription failed:", text);
      showToast({ title: "Transcription failed", message: text, toastType: "error", duration: 8000 }).catch((e) => console.error("Failed to show toast:", e));
      return { rawTranscript: null, metadata: {}, warnings: [`Transcription failed: ${text}`] };
    }
  }

  cleanup() {}
}

export { hasAudio };
