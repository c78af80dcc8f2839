// What happens to a dictation's transcript: sanitized, rewritten in the tone and translated, then pasted
// or sent to a paired receiver, with the raw (sanitized) transcript as the fall-back when the model fails.
// Real-time output pastes interim segments one after another while the user still speaks. One instance
// serves one recording; the dictation controller drives it through the recording-strategy contract.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { showSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { AppTarget } from "../../types/records";
import { errorMessage } from "../../utils/common";
import { postProcessTranscript, resolveTranslationTarget, translateTranscript, type PostProcessMetadata } from "../llm/postProcess";
import { sanitizeTranscript, type TextFieldInfo } from "../llm/sanitize";
import { resolveDictationLanguage } from "../language/dictationLanguage";
import { getSelectedToneId, getStylingMode } from "../tones/selectors";
import { VERBATIM_TONE_ID } from "../tones/systemTones";
import { showToast } from "../toast/showToast";
import type { RecordedAudio, TranscriptionMetadata } from "./transcriptionStore";

const log = getLogger();

export const ROUTE_PAUSE_MS = 20;
export type OutputMode = "dictation" | string;

export interface RouteResult {
  delivered: boolean;
  remote: boolean;
}

export function getActiveRemoteTargetDeviceId(): string | null {
  const prefs = getState().userPrefs;
  return prefs?.remoteOutputEnabled && prefs.remoteTargetDeviceId ? prefs.remoteTargetDeviceId : null;
}

export async function routeTranscriptOutput({ text, mode, currentAppId }: { text: string; mode: OutputMode; currentAppId?: string | null }): Promise<RouteResult> {
  const state = getState();
  const target: AppTarget | undefined = currentAppId ? state.appTargetById[currentAppId] : undefined;
  const targetDeviceId = getActiveRemoteTargetDeviceId();
  if (targetDeviceId) {
    if (!text.trim()) return { delivered: false, remote: true };
    await invokeCommand("remote_sender_deliver_final_text", { args: { targetDeviceId, text, mode } });
    return { delivered: true, remote: true };
  }
  await invokeCommand("paste", { text, keybind: target?.pasteKeybind ?? null });
  return { delivered: true, remote: false };
}

export interface TranscriptInput {
  rawTranscript: string;
  processedTranscript?: string | null;
  serverPostProcessMetadata?: unknown;
  toneId?: string | null;
  a11yInfo?: TextFieldInfo | null;
  screenContext?: string | null;
  currentApp?: Pick<AppTarget, "id"> | null;
  audio?: RecordedAudio;
  transcriptionMetadata?: TranscriptionMetadata | null;
  transcriptionWarnings?: string[];
  /**
   * Told the final text just before it is pasted or sent, so the history row can hold it by the time it
   * reaches the field; it must return at once (the paste does not wait for the row).
   */
  onFinalText?: (text: FinalText) => void;
}

/** What the row can hold before the output: the outcome without what the output itself decides. */
export type FinalText = Pick<TranscriptOutcome, "transcript" | "sanitizedTranscript" | "postProcessMetadata" | "postProcessWarnings">;

export interface TranscriptOutcome {
  shouldContinue: boolean;
  transcript: string | null;
  sanitizedTranscript: string | null;
  postProcessMetadata: PostProcessMetadata;
  postProcessWarnings: string[];
  remoteStatus: "sent" | null;
  remoteDeviceId: string | null;
}

export interface AvailabilityProblem {
  title: string;
  body: string;
  action?: string;
}

export type RecordingPhase = "recording" | "loading" | "idle";

/** The operations through which the dictation controller drives a recording's strategy. */
export interface RecordingStrategy {
  validateAvailability(): AvailabilityProblem | null;
  onBeforeStart(): Promise<void>;
  setPhase(phase: RecordingPhase): Promise<void>;
  handleInterimSegment(text: string): void;
  handleTranscript(input: TranscriptInput): Promise<TranscriptOutcome>;
  shouldStoreTranscript(): boolean;
  cleanup(): void;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export class DictationRecordingStrategy implements RecordingStrategy {
  streamedSegmentCount = 0;
  streamedProcessedText = "";
  private pasteQueue: Promise<void> = Promise.resolve();

  get hasStreamedSegments(): boolean {
    return this.streamedSegmentCount > 0;
  }

  validateAvailability(): AvailabilityProblem | null {
    return null;
  }

  async onBeforeStart(): Promise<void> {}

  async setPhase(phase: RecordingPhase): Promise<void> {
    await invokeCommand("set_phase", { phase });
  }

  shouldStoreTranscript(): boolean {
    return true;
  }

  cleanup(): void {}

  /** Real-time output: only in manual styling with Verbatim selected, and when the user turned it on. */
  handleInterimSegment(text: string): void {
    const state = getState();
    if (!state.userPrefs?.realtimeOutputEnabled) return;
    if (getStylingMode(state) !== "manual" || getSelectedToneId(state) !== VERBATIM_TONE_ID) return;
    const sanitized = sanitizeTranscript(text, state);
    if (!sanitized) return;
    const output = this.streamedSegmentCount === 0 ? sanitized : ` ${sanitized}`;
    this.streamedProcessedText += output;
    this.streamedSegmentCount += 1;
    this.pasteQueue = this.pasteQueue
      .then(() => routeTranscriptOutput({ text: output, mode: "dictation", currentAppId: null }))
      .then(
        () => undefined,
        (error) => log.error(`Failed to paste interim segment: ${String(error)}`),
      );
  }

  handleTranscript(input: TranscriptInput): Promise<TranscriptOutcome> {
    return this.hasStreamedSegments ? this.finishStreamed(input) : this.finishBulk(input);
  }

  private async finishStreamed(input: TranscriptInput): Promise<TranscriptOutcome> {
    const sanitized = sanitizeTranscript(input.rawTranscript);
    const transcript = this.streamedProcessedText || sanitized;
    input.onFinalText?.({ transcript, sanitizedTranscript: sanitized, postProcessMetadata: {}, postProcessWarnings: [] });
    await this.pasteQueue;
    try {
      await routeTranscriptOutput({ text: " ", mode: "dictation", currentAppId: input.currentApp?.id ?? null });
    } catch {
      // The closing space is a nicety; the segments are already in place.
    }
    log.verbose(`Streaming dictation complete (${this.streamedSegmentCount} segments)`);
    return {
      shouldContinue: false,
      transcript,
      sanitizedTranscript: sanitized,
      postProcessMetadata: {},
      postProcessWarnings: [],
      remoteStatus: null,
      remoteDeviceId: null,
    };
  }

  private async finishBulk(input: TranscriptInput): Promise<TranscriptOutcome> {
    const remoteTarget = getActiveRemoteTargetDeviceId();
    const translationTarget = resolveTranslationTarget();
    const sanitized = sanitizeTranscript(input.rawTranscript);
    const currentAppId = input.currentApp?.id ?? null;
    let transcript: string | null = null;
    let metadata: PostProcessMetadata = {};
    const warnings: string[] = [];
    let remoteStatus: "sent" | null = null;
    const outcome = (): TranscriptOutcome => ({
      shouldContinue: false,
      transcript,
      sanitizedTranscript: sanitized,
      postProcessMetadata: metadata,
      postProcessWarnings: warnings,
      remoteStatus,
      remoteDeviceId: remoteStatus === "sent" ? remoteTarget : null,
    });
    if (!sanitized) return outcome();

    try {
      const result = await postProcessTranscript({
        rawTranscript: sanitized,
        toneId: input.toneId,
        screenContext: input.screenContext,
        textFieldInfo: input.a11yInfo,
        translateToLanguage: translationTarget,
      });
      let text = result.transcript;
      metadata = result.metadata;
      warnings.push(...result.warnings);

      if (text.trim() && translationTarget && !result.appliedTranslation) {
        const spoken = await resolveDictationLanguage(getState());
        if (spoken === translationTarget) {
          log.verbose(`Translation target ${translationTarget} matches spoken language; skipping`);
        } else {
          try {
            const translated = await translateTranscript({ text, targetLanguage: translationTarget, sourceLanguage: spoken });
            text = translated.transcript;
            warnings.push(...translated.warnings);
          } catch (error) {
            log.error(`Translation failed: ${String(error)}`);
            warnings.push(`Translation failed: ${errorMessage(error)}`);
          }
        }
      }

      transcript = text;
      if (text) {
        input.onFinalText?.({ transcript, sanitizedTranscript: sanitized, postProcessMetadata: metadata, postProcessWarnings: [...warnings] });
        await pause(ROUTE_PAUSE_MS);
        log.verbose(`Routing transcript output (${text.length} chars, app=${currentAppId ?? "none"})`);
        try {
          const routed = await routeTranscriptOutput({ text: `${text.trim()} `, mode: "dictation", currentAppId });
          if (routed.remote && routed.delivered) {
            remoteStatus = "sent";
            showSnackbar("Transcript sent to paired receiver.", { mode: "success" });
          }
          log.info("Transcript output routed successfully");
        } catch (error) {
          log.error(`Failed to route transcription output: ${String(error)}`);
          showSnackbar("Unable to insert transcription.", { mode: "error" });
        }
      }
    } catch (error) {
      log.error(`Failed to process transcription: ${String(error)}`);
      const message = errorMessage(error) || "An error occurred.";
      warnings.push(message);
      if (sanitized && !transcript) {
        log.info("Falling back to raw transcript after post-process failure");
        transcript = sanitized;
        input.onFinalText?.({ transcript, sanitizedTranscript: sanitized, postProcessMetadata: metadata, postProcessWarnings: [...warnings] });
        try {
          const routed = await routeTranscriptOutput({ text: `${sanitized.trim()} `, mode: "dictation", currentAppId });
          if (routed.remote && routed.delivered) remoteStatus = "sent";
          await showToast({ title: "Post-processing failed — pasted raw transcript", message, toastType: "info" }).catch(() => undefined);
        } catch (routeError) {
          log.error(`Raw fallback paste failed: ${String(routeError)}`);
          await showToast({ title: "Transcription failed", message, toastType: "error" }).catch(() => undefined);
        }
      } else {
        await showToast({ title: "Transcription failed", message, toastType: "error" }).catch(() => undefined);
      }
    }
    return outcome();
  }
}
