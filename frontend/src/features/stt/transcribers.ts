// The batch transcribers, one per provider, and the factory that builds the one of the current choice.
import { getLogger, invokeCommand } from "../../bridge";
import { getState } from "../../state/store";
import { bytesToBase64, encodeWav16k, resampleTo16k, TARGET_SAMPLE_RATE } from "./audio";
import { SegmentedTranscriber } from "./longAudio";
import { resolveTranscriptionChoice } from "./choice";
import { getLocalTranscriptionManager } from "./local/manager";
import { explicitDeviceIndex, isGpuDevice, normaliseModelSize } from "../user/normalise";
import {
  aldeaTranscribeAudio,
  azureTranscribeAudio,
  geminiTranscribeAudio,
  openaiCompatibleTranscribeAudio,
  openaiTranscribeAudio,
  speachesTranscribeAudio,
} from "./providers/batch";
import type { SegmentMetadata, TranscribeInput, TranscribeOutput } from "./types";

const log = getLogger();

export const TRANSCRIPTION_MODELS = ["whisper-large-v3-turbo"];
export const OPENAI_TRANSCRIPTION_MODELS = ["whisper-1"];
export const GEMINI_TRANSCRIPTION_MODELS = ["gemini-3.1-pro-preview", "gemini-2.5-flash", "gemini-2.5-pro", "gemini-3-flash-preview"];

type SegmentInput = TranscribeInput & { samples: Float32Array };

function wavBlob(input: SegmentInput): Blob {
  return new Blob([encodeWav16k(input.samples, input.sampleRate)], { type: "audio/wav" });
}

/** A page-side provider: three segments in flight, one provider call per segment. */
abstract class ApiTranscriber extends SegmentedTranscriber {
  getBatchChunkCount() {
    return 3;
  }

  protected abstract label: string;
  protected abstract model: string | null;
  protected abstract call(input: SegmentInput): Promise<{ text: string }>;

  async transcribeSegment(input: SegmentInput): Promise<TranscribeOutput> {
    const { text } = await this.call(input);
    return { text, metadata: { inferenceDevice: this.label, modelSize: this.model, transcriptionMode: "api" } };
  }
}

export class GroqTranscriptionRepository extends ApiTranscriber {
  protected label = "API • Groq";
  constructor(
    private apiKey: string,
    protected model: string,
  ) {
    super();
  }

  protected async call(input: SegmentInput) {
    const samples = resampleTo16k(input.samples, input.sampleRate);
    const bytes = new Uint8Array(samples.length * 2);
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < samples.length; i++) {
      view.setInt16(i * 2, Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32767))), true);
    }
    const answer = await invokeCommand("groq_stt_with_timing", {
      apiKey: this.apiKey,
      model: this.model,
      audioBase64: bytesToBase64(bytes),
      sampleRate: TARGET_SAMPLE_RATE,
      prompt: input.prompt ?? null,
      language: input.language ?? null,
    });
    log.info(
      `[Groq STT] build=${answer.buildBodyMs}ms, upload=${answer.uploadMs}ms, processing=${answer.processingMs}ms, read=${answer.readResponseMs}ms, total=${answer.totalMs}ms, audioSize=${Math.round(answer.audioSizeBytes / 1024)}KB`,
    );
    return { text: answer.transcript };
  }
}

export class OpenAITranscriptionRepository extends ApiTranscriber {
  protected label = "API • OpenAI";
  constructor(
    private apiKey: string,
    protected model: string,
  ) {
    super();
  }
  protected call(input: SegmentInput) {
    return openaiTranscribeAudio({ apiKey: this.apiKey, model: this.model, blob: wavBlob(input), ext: "wav", prompt: input.prompt, language: input.language });
  }
}

export class AldeaTranscriptionRepository extends ApiTranscriber {
  protected label = "API • Aldea";
  protected model = null;
  constructor(private apiKey: string) {
    super();
  }
  protected call(input: SegmentInput) {
    return aldeaTranscribeAudio({ apiKey: this.apiKey, blob: wavBlob(input) });
  }
}

export class AzureTranscriptionRepository extends ApiTranscriber {
  protected label = "API • Azure";
  protected model = null;
  constructor(
    private subscriptionKey: string,
    private region: string,
  ) {
    super();
  }
  protected call(input: SegmentInput) {
    // The whole dictation code, so a regional language keeps its own locale.
    return azureTranscribeAudio({
      subscriptionKey: this.subscriptionKey,
      region: this.region,
      blob: wavBlob(input),
      language: input.dictationLanguage ?? input.language,
      prompt: input.prompt,
    });
  }
}

export class GeminiTranscriptionRepository extends ApiTranscriber {
  protected label = "API • Gemini";
  constructor(
    private apiKey: string,
    protected model: string,
  ) {
    super();
  }
  protected call(input: SegmentInput) {
    return geminiTranscribeAudio({ apiKey: this.apiKey, model: this.model, blob: wavBlob(input), mimeType: "audio/wav", prompt: input.prompt, language: input.language });
  }
}

export class SpeachesTranscriptionRepository extends ApiTranscriber {
  protected label = "API • Speaches";
  constructor(
    private baseUrl: string | null,
    protected model: string,
  ) {
    super();
  }
  protected call(input: SegmentInput) {
    return speachesTranscribeAudio({ baseUrl: this.baseUrl, model: this.model, blob: wavBlob(input), ext: "wav", prompt: input.prompt, language: input.language });
  }
}

export class OpenAICompatibleTranscriptionRepository extends ApiTranscriber {
  protected label = "API • OpenAI Compatible";
  constructor(
    private baseUrl: string | null,
    private includeV1Path: boolean | null,
    protected model: string,
    private apiKey: string | undefined,
  ) {
    super();
  }
  protected call(input: SegmentInput) {
    return openaiCompatibleTranscribeAudio({
      baseUrl: this.baseUrl,
      includeV1Path: this.includeV1Path,
      model: this.model,
      apiKey: this.apiKey,
      blob: wavBlob(input),
      ext: "wav",
      prompt: input.prompt,
      language: input.language,
    });
  }
}

/** The local server: one segment at a time, with the settings read afresh for each. */
export class LocalTranscriptionRepository extends SegmentedTranscriber {
  getBatchChunkCount() {
    return 1;
  }

  async transcribeSegment(input: SegmentInput): Promise<TranscribeOutput> {
    const { device, modelSize } = getState().settings.aiTranscription;
    log.verbose(`[local-transcription] transcribing with model=${modelSize || "tiny"}, device=${device || "cpu"}`);
    const result = await getLocalTranscriptionManager().transcribe({
      model: normaliseModelSize(modelSize),
      preferGpu: isGpuDevice(device),
      samples: input.samples,
      sampleRate: input.sampleRate,
      initialPrompt: input.prompt || undefined,
      language: input.language,
      deviceId: explicitDeviceIndex(device) ?? undefined,
    });
    const metadata: SegmentMetadata = { inferenceDevice: result.inferenceDevice, modelSize: result.model, transcriptionMode: "local" };
    return { text: result.text, metadata };
  }
}

export interface TranscriberChoice {
  repo: SegmentedTranscriber;
  apiKeyId: string | null;
  warnings: string[];
}

export function createTranscriptionRepository(state = getState()): TranscriberChoice {
  const choice = resolveTranscriptionChoice(state);
  if (choice.mode !== "api") return { repo: new LocalTranscriptionRepository(), apiKeyId: null, warnings: choice.warnings };
  const record = choice.apiKeyId ? state.apiKeyById[choice.apiKeyId] : undefined;
  const key = choice.apiKeyValue;
  const model = choice.transcriptionModel;
  let repo: SegmentedTranscriber;
  switch (choice.provider) {
    case "openai":
      repo = new OpenAITranscriptionRepository(key, model ?? "whisper-1");
      break;
    case "aldea":
      repo = new AldeaTranscriptionRepository(key);
      break;
    case "azure":
      repo = new AzureTranscriptionRepository(key, record?.azureRegion || "eastus");
      break;
    case "gemini":
      repo = new GeminiTranscriptionRepository(key, model ?? "gemini-2.5-flash");
      break;
    case "openai-compatible":
      repo = new OpenAICompatibleTranscriptionRepository(record?.baseUrl ?? null, record?.includeV1Path ?? null, model || "whisper-1", key || undefined);
      break;
    case "speaches":
      repo = new SpeachesTranscriptionRepository(record?.baseUrl ?? null, model || "Systran/faster-whisper-large-v3");
      break;
    default:
      repo = new GroqTranscriptionRepository(key, model ?? "whisper-large-v3-turbo");
  }
  return { repo, apiKeyId: choice.apiKeyId, warnings: choice.warnings };
}
