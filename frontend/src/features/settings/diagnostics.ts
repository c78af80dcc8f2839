// The diagnostics snapshot, gathered from the store each time the dialog draws, and the plain-text report
// that goes into the exported archive as "diagnostics.txt".
import type { ClientState } from "../../state/clientState";
import { resolvePostProcessingChoice } from "../llm/postProcess";
import { resolveTranscriptionChoice } from "../stt/choice";
import { currentUserOf } from "../user/userActions";

export const DASH = "—";

export interface DiagnosticsSnapshot {
  version: string | null;
  transcriptionMode: string;
  transcriptionModel: string | null;
  transcriptionProvider: string | null;
  transcriptionDevice: string | null;
  postProcessingMode: string;
  postProcessingProvider: string | null;
  postProcessingModel: string | null;
  screenContextEnabled: boolean;
  dictationLanguage: string | null;
  translationEnabled: boolean;
  translationTarget: string | null;
  microphone: string | null;
  autoLaunchEnabled: boolean;
  lastTranscriptionAt: string | null;
  lastTranscriptionMs: number | null;
  lastPostProcessMs: number | null;
  lastModelSize: string | null;
  lastDevice: string | null;
  lastWarnings: string[];
  warnings: string[];
}

/** The snapshot; `version` is the version once it was read successfully, else null. */
export function diagnosticsSnapshot(state: ClientState, version: string | null): DiagnosticsSnapshot {
  const stt = state.settings.aiTranscription;
  const local = stt.mode === "local";
  const sttKey = stt.selectedApiKeyId ? state.apiKeyById[stt.selectedApiKeyId] : undefined;
  const ppKeyId = state.settings.aiPostProcessing.selectedApiKeyId;
  const ppKey = ppKeyId ? state.apiKeyById[ppKeyId] : undefined;
  const transcription = resolveTranscriptionChoice(state);
  const postProcessing = resolvePostProcessingChoice(state);
  const prefs = state.userPrefs;
  const newestId = state.transcriptions.transcriptionIds[0];
  const last = newestId ? state.transcriptionById[newestId] : undefined;
  return {
    version,
    transcriptionMode: transcription.mode,
    transcriptionModel: (local ? stt.modelSize : sttKey?.transcriptionModel) || null,
    transcriptionProvider: local ? null : sttKey?.provider || null,
    transcriptionDevice: local ? stt.device || null : null,
    postProcessingMode: postProcessing.mode,
    postProcessingProvider: ppKey?.provider || null,
    postProcessingModel: ppKey?.postProcessingModel || null,
    screenContextEnabled: state.local.screenContextEnabled,
    dictationLanguage: currentUserOf(state)?.preferredLanguage || null,
    translationEnabled: prefs?.translationEnabled ?? false,
    translationTarget: prefs?.translationTargetLanguage || null,
    microphone: prefs?.preferredMicrophone || null,
    autoLaunchEnabled: state.settings.autoLaunchEnabled,
    lastTranscriptionAt: last?.createdAt ?? null,
    lastTranscriptionMs: last?.transcriptionDurationMs ?? null,
    lastPostProcessMs: last?.postprocessDurationMs ?? null,
    lastModelSize: last?.modelSize ?? null,
    lastDevice: last?.inferenceDevice ?? null,
    lastWarnings: last?.warnings ?? [],
    warnings: [...transcription.warnings, ...postProcessing.warnings],
  };
}

export const orDash = (value: string | null | undefined) => (value ? value : DASH);
export const formatMs = (ms: number | null) => (ms == null ? DASH : `${ms} ms`);
export function formatTotal(transcriptionMs: number | null, postProcessMs: number | null): string {
  if (transcriptionMs == null && postProcessMs == null) return DASH;
  return `${(transcriptionMs ?? 0) + (postProcessMs ?? 0)} ms`;
}

export function diagnosticsText(s: DiagnosticsSnapshot, now: Date = new Date()): string {
  const translation = s.translationEnabled ? s.translationTarget || "on" : "off";
  const lines = [
    "=== Rarova Diagnostics ===",
    `Generated: ${now.toISOString()}`,
    `App version: ${s.version ?? "unknown"}`,
    "",
    "--- Transcription ---",
    `Mode: ${s.transcriptionMode}`,
    `Provider: ${orDash(s.transcriptionProvider)}`,
    `Model: ${orDash(s.transcriptionModel)}`,
    `Device: ${orDash(s.transcriptionDevice)}`,
    "",
    "--- Post processing ---",
    `Mode: ${s.postProcessingMode}`,
    `Provider: ${orDash(s.postProcessingProvider)}`,
    `Model: ${orDash(s.postProcessingModel)}`,
    `Screen context: ${s.screenContextEnabled ? "on" : "off"}`,
    "",
    "--- Last dictation ---",
    `At: ${orDash(s.lastTranscriptionAt)}`,
    `Transcription: ${formatMs(s.lastTranscriptionMs)}`,
    `Post processing: ${formatMs(s.lastPostProcessMs)}`,
    `Total: ${formatTotal(s.lastTranscriptionMs, s.lastPostProcessMs)}`,
    `Model: ${orDash(s.lastModelSize)}`,
    `Device: ${orDash(s.lastDevice)}`,
    `Warnings: ${s.lastWarnings.length ? s.lastWarnings.join("; ") : "none"}`,
    "",
    "--- Input & output ---",
    `Microphone: ${s.microphone ?? "system default"}`,
    `Dictation language: ${orDash(s.dictationLanguage)}`,
    `Translation: ${translation}`,
    `Start on system startup: ${s.autoLaunchEnabled ? "true" : "false"}`,
  ];
  if (s.warnings.length) lines.push("", "--- Configuration warnings ---", ...s.warnings);
  return lines.join("\n");
}
