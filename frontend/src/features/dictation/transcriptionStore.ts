// The history side of a dictation: the pending row written with its audio as soon as the recording stops
// (so a crash or a failure later leaves a recording that can be transcribed again), and the final record
// with its metadata, warnings and word count.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { putTranscriptionFirst } from "../../state/history";
import { showSnackbar } from "../../state/notices";
import { currentUserId } from "../../state/session";
import { getState } from "../../state/store";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import type { Transcription, TranscriptionAudioSnapshot } from "../../types/records";
import { countWords, newId } from "../../utils/common";
import { convertFloat32ToPCM16, resampleTo16k, TARGET_SAMPLE_RATE, type Samples } from "../stt/audio";
import { addWordsToCounters } from "../user/userActions";
import type { PostProcessMetadata } from "../llm/postProcess";

const log = getLogger();

export const AUDIO_STORE_TIMEOUT_MS = 20000;
export const FAILED_TRANSCRIPTION_TEXT = "[Transcription Failed]";
const STORE_AUDIO_COMMAND = "store_transcription_audio_pcm16";

export interface RecordedAudio {
  samples: Samples;
  sampleRate: number | null | undefined;
}

export interface PendingTranscription {
  id: string;
  audioSnapshot: TranscriptionAudioSnapshot | null;
  /** Whether the row exists in the history; when it does not, the final store creates it. */
  created: boolean;
}

export interface TranscriptionMetadata {
  modelSize?: string | null;
  inferenceDevice?: string | null;
  transcriptionPrompt?: string | null;
  transcriptionApiKeyId?: string | null;
  transcriptionMode?: string | null;
  transcriptionDurationMs?: number | null;
}

// Pending rows whose creation failed: the final store creates them instead of updating a missing row.
const unwrittenPendingRows = new Set<string>();

const sampleCount = (samples: Samples) => (samples ? samples.length : 0);

export async function storeTranscriptionAudio(id: string, samples: Samples, sampleRate: number): Promise<TranscriptionAudioSnapshot> {
  const bytes = convertFloat32ToPCM16(resampleTo16k(samples, sampleRate));
  const call = invokeCommand(STORE_AUDIO_COMMAND, bytes, {
    headers: { "x-transcription-id": id, "x-sample-rate": String(TARGET_SAMPLE_RATE) },
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${STORE_AUDIO_COMMAND} timed out after ${AUDIO_STORE_TIMEOUT_MS}ms`)), AUDIO_STORE_TIMEOUT_MS);
  });
  call.catch(() => undefined);
  try {
    return await Promise.race([call, expiry]);
  } finally {
    clearTimeout(timer);
  }
}

export async function createPendingTranscription(audio: RecordedAudio): Promise<PendingTranscription | null> {
  const state = getState();
  if (state.userPrefs?.incognitoModeEnabled) {
    log.verbose("Incognito mode: skipping pending transcription");
    return null;
  }
  const rate = audio.sampleRate;
  if (typeof rate !== "number" || !Number.isFinite(rate) || rate <= 0) {
    log.warning(`createPendingTranscription: invalid sample rate ${rate}`);
    return null;
  }
  if (sampleCount(audio.samples) === 0) {
    log.warning("createPendingTranscription: no samples");
    return null;
  }
  const id = newId();
  let audioSnapshot: TranscriptionAudioSnapshot | null = null;
  try {
    audioSnapshot = await storeTranscriptionAudio(id, audio.samples, rate);
    log.info(`Pre-saved audio for ${id} (${audioSnapshot.durationMs}ms)`);
  } catch (error) {
    log.error(`Failed to pre-save audio: ${String(error)}`);
  }
  const pending: Transcription = {
    id,
    transcript: "",
    createdAt: new Date().toISOString(),
    createdByUserId: currentUserId(),
    isDeleted: false,
  };
  if (audioSnapshot) pending.audio = audioSnapshot;
  let created = false;
  try {
    putTranscriptionFirst(await getTranscriptionRepository().createTranscription(pending));
    created = true;
  } catch (error) {
    log.error(`Failed to create pending transcription row: ${String(error)}`);
    unwrittenPendingRows.add(id);
  }
  return { id, audioSnapshot, created };
}

export interface StoreInput {
  audio: RecordedAudio;
  rawTranscript?: string | null;
  sanitizedTranscript?: string | null;
  transcript?: string | null;
  transcriptionMetadata?: TranscriptionMetadata | null;
  postProcessMetadata?: PostProcessMetadata | null;
  warnings?: string[];
  transcriptionId?: string | null;
  existingAudioSnapshot?: TranscriptionAudioSnapshot | null;
  remoteStatus?: "sent" | "received" | null;
  remoteDeviceId?: string | null;
  /** A write of the same row begun earlier (the final text before the paste); this one follows it. */
  after?: Promise<void> | null;
}

export interface StoreResult {
  transcription: Transcription | null;
  wordCount: number;
}

async function countWordsForUser(count: number): Promise<void> {
  try {
    await addWordsToCounters(count);
  } catch (error) {
    log.error("Failed to update usage metrics", error);
  }
}

function put<K extends keyof Transcription>(record: Transcription, key: K, value: Transcription[K] | null | undefined) {
  if (value !== null && value !== undefined) record[key] = value;
}

export async function storeTranscriptionRecord(input: StoreInput): Promise<StoreResult> {
  log.verbose("Storing transcription record");
  const rate = input.audio.sampleRate;
  if (typeof rate !== "number" || Number.isNaN(rate)) {
    log.error("Received audio payload without sample rate");
    showSnackbar("Recording missing sample rate. Please try again.", { mode: "error" });
    return { transcription: null, wordCount: 0 };
  }
  const samples = sampleCount(input.audio.samples);
  if (rate <= 0 || samples === 0) {
    log.warning(`Skipping store: rate=${rate}, sampleCount=${samples}`);
    return { transcription: null, wordCount: 0 };
  }
  const wordCount = input.transcript ? countWords(input.transcript) : 0;
  const prefs = getState().userPrefs;
  if (prefs?.incognitoModeEnabled) {
    const includeInStats = !!prefs.incognitoModeIncludeInStats;
    log.verbose(`Incognito mode: skipping storage (includeInStats=${includeInStats}, words=${wordCount})`);
    if (wordCount > 0 && includeInStats) await countWordsForUser(wordCount);
    return { transcription: null, wordCount };
  }

  // A pending row that was never written is created now, under the id its audio was saved with.
  const id = input.transcriptionId || newId();
  const update = !!input.transcriptionId && !unwrittenPendingRows.has(id);
  let audio = input.existingAudioSnapshot ?? null;
  if (!audio && !update) {
    try {
      audio = await storeTranscriptionAudio(id, input.audio.samples, rate);
    } catch (error) {
      log.error("Failed to persist audio snapshot", error);
    }
  }

  const record = buildRecord(input, id, audio);
  // The early write of the final text goes first, so the complete record is the one that stays.
  await input.after?.catch(() => undefined);

  let stored: Transcription;
  try {
    const repo = getTranscriptionRepository();
    stored = update ? await repo.updateTranscription(record) : await repo.createTranscription(record);
  } catch (error) {
    log.error("Failed to store transcription", error);
    showSnackbar("Unable to save transcription. Please try again.", { mode: "error" });
    return { transcription: null, wordCount: 0 };
  }
  unwrittenPendingRows.delete(id);
  putTranscriptionFirst(stored);
  if (wordCount > 0) await countWordsForUser(wordCount);
  return { transcription: stored, wordCount };
}

function buildRecord(input: StoreInput, id: string, audio: TranscriptionAudioSnapshot | null): Transcription {
  const warnings = input.warnings ?? [];
  const meta = input.transcriptionMetadata ?? {};
  const post = input.postProcessMetadata ?? {};
  const record: Transcription = {
    id,
    transcript: input.rawTranscript == null && warnings.length > 0 ? FAILED_TRANSCRIPTION_TEXT : (input.transcript ?? ""),
    createdAt: new Date().toISOString(),
    createdByUserId: currentUserId(),
    isDeleted: false,
    rawTranscript: input.rawTranscript ?? input.transcript ?? "",
  };
  if (audio) record.audio = audio;
  put(record, "modelSize", meta.modelSize);
  put(record, "inferenceDevice", meta.inferenceDevice);
  put(record, "transcriptionPrompt", meta.transcriptionPrompt);
  put(record, "transcriptionApiKeyId", meta.transcriptionApiKeyId);
  put(record, "transcriptionMode", meta.transcriptionMode);
  put(record, "transcriptionDurationMs", meta.transcriptionDurationMs);
  put(record, "sanitizedTranscript", input.sanitizedTranscript);
  put(record, "postProcessPrompt", post.postProcessPrompt);
  put(record, "postProcessApiKeyId", post.postProcessApiKeyId);
  put(record, "postProcessMode", post.postProcessMode);
  put(record, "postProcessDevice", post.postProcessDevice);
  put(record, "postprocessDurationMs", post.postprocessDurationMs);
  if (warnings.length > 0) record.warnings = [...warnings];
  put(record, "remoteStatus", input.remoteStatus);
  put(record, "remoteDeviceId", input.remoteDeviceId);

  return record;
}

/**
 * Writes the final text into the pending row before the output, so a crash right after the paste cannot
 * leave the words in the field and an empty row; the complete record follows with `after` set to this.
 * Only a row that exists is written here, and nothing is counted: the final store does both. With
 * `showAfter`, the store's history list takes the row only once that settles.
 */
export async function writeFinalTextEarly(input: StoreInput, showAfter?: Promise<void>): Promise<void> {
  const id = input.transcriptionId;
  const rate = input.audio.sampleRate;
  if (!id || unwrittenPendingRows.has(id) || getState().userPrefs?.incognitoModeEnabled) return;
  if (typeof rate !== "number" || !(rate > 0) || sampleCount(input.audio.samples) === 0) return;
  try {
    const row = await getTranscriptionRepository().updateTranscription(buildRecord(input, id, input.existingAudioSnapshot ?? null));
    // The row is stored already; the history list (and the redraw it brings) waits for the output.
    if (showAfter) await showAfter;
    putTranscriptionFirst(row);
  } catch (error) {
    log.error(`Failed to write the final text before the output: ${String(error)}`);
  }
}
