// The run that rewrites a sanitized transcript in the chosen tone, and translates it when asked: the model
// chosen from the settings, the short clean-text gate, one request raced against a deadline that grows with
// the transcript, one retry within the same deadline, the reading of the answer's JSON envelope, and the
// fall-back to the input with a warning. Also the translation target and the separate translation run.
import { getLogger } from "../../bridge/logger";
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { mayChangePostProcessing, postProcessingSwitchedOffByPolicy } from "../enterprise/enterprise";
import { resolveDictationLanguage } from "../language/dictationLanguage";
import { getToneById, resolveTone } from "../tones/selectors";
import { selectUserName } from "../user/selectors";
import { buildDictionaryEntries } from "./dictionary";
import { normaliseDictationLanguage } from "../language/languages";
import {
  buildPostProcessSystemPrompt,
  buildPostProcessUserPrompt,
  buildTranslationPrompt,
  POST_PROCESS_SCHEMA_DESCRIPTION,
  POST_PROCESS_SCHEMA_NAME,
  PROCESSED_TRANSCRIPTION_SCHEMA,
  TRANSLATION_SCHEMA_DESCRIPTION,
  TRANSLATION_SCHEMA_NAME,
} from "./prompts";
import { apiKeyRecordOf, createTextGenerationRepository } from "./providers/factory";
import { errorMessage } from "../../utils/common";
import type { GenerateAnswer, GenerateRequest } from "./providers/types";
import { isShortCleanTranscript, prepareScreenContext, prepareTextFieldContent, type TextFieldInfo } from "./sanitize";

const log = getLogger();

export const DEADLINE_CAP_MS = 20000;
export const DEADLINE_BASE_MS = 10000;
export const DEADLINE_MS_PER_CHAR = 5;
export const RETRY_THRESHOLD_CHARS = 30;

export const NO_KEY_WARNING = "No API key configured for API post-processing.";
export const TOOK_TOO_LONG_WARNING = "Post-processing took too long; using the raw transcript.";
export const TRANSLATION_SKIPPED_WARNING = "Translation skipped: no AI post-processing model configured.";

const KEYLESS_PROVIDERS = ["ollama", "openai-compatible", "claude-oauth"];

export interface PostProcessingChoice {
  mode: "api" | "none";
  provider?: string;
  apiKeyId?: string;
  apiKeyValue?: string;
  postProcessingModel?: string | null;
  warnings: string[];
}

export interface PostProcessMetadata {
  postProcessMode?: string;
  postprocessDurationMs?: number;
  postProcessPrompt?: string;
  postProcessApiKeyId?: string;
  postProcessDevice?: string;
}

export interface PostProcessInput {
  rawTranscript: string;
  toneId?: string | null;
  dictationLanguage?: string | null;
  screenContext?: string | null;
  textFieldInfo?: TextFieldInfo | null;
  translateToLanguage?: string | null;
}

export interface PostProcessResult {
  transcript: string;
  warnings: string[];
  metadata: PostProcessMetadata;
  appliedTranslation: boolean;
}

export function resolvePostProcessingChoice(state: ClientState = getState()): PostProcessingChoice {
  const { mode, selectedApiKeyId } = state.settings.aiPostProcessing;
  if (mode === "cloud" || !mayChangePostProcessing(state)) return { mode: "none", warnings: [] };
  if (mode !== "api") return { mode: "none", warnings: [] };
  const key = apiKeyRecordOf(state, selectedApiKeyId);
  if (key && (key.keyFull || KEYLESS_PROVIDERS.includes(key.provider))) {
    return {
      mode: "api",
      provider: key.provider || "groq",
      apiKeyId: key.id,
      apiKeyValue: key.keyFull ?? "",
      postProcessingModel: key.postProcessingModel,
      warnings: [],
    };
  }
  return { mode: "none", warnings: [NO_KEY_WARNING] };
}

export const postProcessingDeadlineMs = (length: number) => Math.min(DEADLINE_CAP_MS, DEADLINE_BASE_MS + DEADLINE_MS_PER_CHAR * length);

export class PostProcessingDeadlineExceeded extends Error {
  constructor(readonly waitedMs: number) {
    super(`post-processing exceeded ${waitedMs}ms`);
    this.name = "PostProcessingDeadlineExceeded";
  }
}

/** Races the request against the deadline; the request is not cancelled, and its late outcome is ignored. */
export function withDeadline<T>(request: Promise<T>, deadline: number): Promise<T> {
  const remaining = Math.max(0, deadline - Date.now());
  request.catch(() => undefined);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new PostProcessingDeadlineExceeded(Math.round(remaining))), remaining);
  });
  return Promise.race([request, expiry]).finally(() => clearTimeout(timer));
}

// ---- reading an answer -----------------------------------------------------------------------------------

export function extractJsonText(answer: string): string {
  const fenced = /```(?:json)?\s*([\s\S]*?)\n?```/.exec(answer);
  if (fenced) return fenced[1].trim();
  for (const m of answer.matchAll(/`([^`]*)`/g)) {
    const inner = m[1].trim();
    if (inner.startsWith("{") || inner.startsWith("[")) return inner;
  }
  return answer.trim();
}

type Envelope = { kind: "unparsable"; message: string } | { kind: "invalid"; message: string } | { kind: "ok"; value: string };

const typeName = (v: unknown) => (v === null ? "null" : Array.isArray(v) ? "array" : typeof v);

function readEnvelope(answer: string): Envelope {
  let value: unknown;
  try {
    value = JSON.parse(extractJsonText(answer));
  } catch (error) {
    return { kind: "unparsable", message: errorMessage(error) };
  }
  if (value === null || value === undefined) return { kind: "unparsable", message: `Cannot read properties of ${String(value)}` };
  if (typeof value !== "object" || Array.isArray(value)) return { kind: "invalid", message: `expected an object, got ${typeName(value)}` };
  const record = value as Record<string, unknown>;
  let inner = record.processedTranscription;
  if (inner && typeof inner === "object" && !Array.isArray(inner) && typeof (inner as Record<string, unknown>).processedTranscription === "string") {
    inner = (inner as Record<string, unknown>).processedTranscription;
  }
  if (inner === undefined) return { kind: "invalid", message: "processedTranscription is required" };
  if (typeof inner !== "string") return { kind: "invalid", message: `processedTranscription must be a string, got ${typeName(inner)}` };
  return { kind: "ok", value: inner };
}

export type AnswerOutcome = { ok: true; cleaned: string } | { ok: false; kind: "unreadable" | "empty"; reason: string };

export function parseProcessedTranscription(answer: string, transcript: string): AnswerOutcome {
  const envelope = readEnvelope(answer);
  if (envelope.kind === "unparsable") return { ok: false, kind: "unreadable", reason: `could not be parsed: ${envelope.message}` };
  if (envelope.kind === "invalid") return { ok: false, kind: "unreadable", reason: `failed validation: ${envelope.message}` };
  const cleaned = envelope.value.trim();
  if (!cleaned && transcript.trim()) {
    return { ok: false, kind: "empty", reason: `came back empty for ${transcript.length} characters of speech` };
  }
  return { ok: true, cleaned };
}

// ---- the run ---------------------------------------------------------------------------------------------

const dedupe = (warnings: readonly string[]) => [...new Set(warnings)];

export async function postProcessTranscript(input: PostProcessInput): Promise<PostProcessResult> {
  const state = getState();
  const choice = resolvePostProcessingChoice(state);
  const built = createTextGenerationRepository(choice, state);
  const warnings = [...built.warnings];
  const raw = input.rawTranscript;
  const unchanged = (metadata: PostProcessMetadata, appliedTranslation = false): PostProcessResult => ({
    transcript: raw,
    warnings: dedupe(warnings),
    metadata,
    appliedTranslation,
  });

  const tone = getToneById(state, input.toneId);
  if (tone?.shouldDisablePostProcessing || postProcessingSwitchedOffByPolicy(state)) {
    log.info(`Post-processing disabled for tone=${input.toneId}`);
    return unchanged({ postProcessMode: "none" });
  }
  const repo = built.repo;
  if (!repo) {
    log.info("No post-processing repo configured, skipping");
    return unchanged({ postProcessMode: "none" });
  }
  log.verbose(`Post-processing with tone=${input.toneId ?? "default"}, apiKeyId=${built.apiKeyId ?? "none"}`);

  const dictationLanguage = input.dictationLanguage ? normaliseDictationLanguage(input.dictationLanguage) : await resolveDictationLanguage(state);
  const style = resolveTone(state, input.toneId);
  const translate = !!input.translateToLanguage && input.translateToLanguage !== dictationLanguage;
  log.verbose("Post-process language:", dictationLanguage, "toneName:", tone?.name ?? "unknown", "translateTo:", input.translateToLanguage ?? "none");

  const screenContext = prepareScreenContext(input.screenContext);
  const textFieldContent = prepareTextFieldContent(input.textFieldInfo);
  const dictionaryEntries = buildDictionaryEntries(state);

  if (
    !translate &&
    isShortCleanTranscript({
      rawTranscript: raw,
      glossarySources: dictionaryEntries.sources,
      glossaryReplacementSources: dictionaryEntries.replacements.map((r) => r.source),
    })
  ) {
    log.info(`Post-processing skipped (short-clean gate): ${raw.length} chars`);
    return unchanged({ postProcessMode: "none", postprocessDurationMs: 0 });
  }

  const promptInput = {
    transcript: raw,
    userName: selectUserName(state),
    dictationLanguage,
    tone: style,
    screenContext,
    textFieldInfo: input.textFieldInfo ?? null,
    textFieldContent,
    dictionaryEntries,
    translateToLanguage: translate ? input.translateToLanguage : null,
  };
  const system = buildPostProcessSystemPrompt(promptInput);
  const { prefix, suffix } = buildPostProcessUserPrompt(promptInput);
  log.verbose("Post-process prompt length:", prefix.length + suffix.length, "prefix length:", prefix.length, "system length:", system.length);

  const request: GenerateRequest = {
    system,
    systemCacheable: true,
    promptPrefix: prefix,
    prompt: suffix,
    expectedOutputChars: raw.length,
    jsonResponse: { name: POST_PROCESS_SCHEMA_NAME, description: POST_PROCESS_SCHEMA_DESCRIPTION, schema: PROCESSED_TRANSCRIPTION_SCHEMA as never },
  };

  const started = Date.now();
  const deadline = started + postProcessingDeadlineMs(raw.length);
  log.verbose("Calling LLM for post-processing");
  let timedOut = false;
  let last: GenerateAnswer | null = null;
  let outcome: AnswerOutcome;
  try {
    last = await withDeadline(repo.generateText(request), deadline);
    log.verbose("LLM raw output length:", last.text.length);
    outcome = parseProcessedTranscription(last.text, raw);
  } catch (error) {
    if (!(error instanceof PostProcessingDeadlineExceeded)) throw error;
    timedOut = true;
    outcome = { ok: false, kind: "unreadable", reason: error.message };
  }

  let retried = false;
  if (!outcome.ok && !timedOut && (outcome.kind === "unreadable" || raw.trim().length >= RETRY_THRESHOLD_CHARS)) {
    retried = true;
    log.warning(`Post-processing response unusable (${outcome.reason}); asking once more`);
    try {
      const second = await withDeadline(repo.generateText(request), deadline);
      last = second;
      log.verbose("LLM raw output length (second attempt):", second.text.length);
      outcome = parseProcessedTranscription(second.text, raw);
    } catch (error) {
      if (error instanceof PostProcessingDeadlineExceeded) timedOut = true;
      else log.warning(`Post-processing second attempt failed to return: ${errorMessage(error)}`);
    }
  }

  const durationMs = Math.round(Date.now() - started);
  log.info(`Post-processing complete in ${durationMs}ms`);
  let transcript = raw;
  if (outcome.ok) {
    transcript = outcome.cleaned;
    log.verbose("Processed transcript length:", transcript.length);
  } else if (timedOut) {
    log.warning(`Post-processing gave up after ${durationMs}ms; pasting the raw transcript`);
    warnings.push(TOOK_TOO_LONG_WARNING);
  } else {
    log.warning(`Post-processing unusable${retried ? " after a second attempt" : ""} (${outcome.reason}); keeping the raw transcript`);
    warnings.push(`Post-processing returned an unusable result (${outcome.reason}); using the raw transcript.`);
  }

  const metadata: PostProcessMetadata = { postprocessDurationMs: durationMs, postProcessPrompt: prefix + suffix };
  if (built.apiKeyId) metadata.postProcessApiKeyId = built.apiKeyId;
  if (last) {
    metadata.postProcessMode = last.metadata.postProcessingMode;
    metadata.postProcessDevice = last.metadata.inferenceDevice;
  }
  log.verbose("Post-process mode:", metadata.postProcessMode ?? "none", "device:", metadata.postProcessDevice ?? "none");
  return { transcript, warnings: dedupe(warnings), metadata, appliedTranslation: translate };
}

// ---- translation -----------------------------------------------------------------------------------------

/** The language to translate into for now, or null. */
export function resolveTranslationTarget(state: ClientState = getState()): string | null {
  const override = state.translationTargetOverride;
  if (override === "off") return null;
  const prefs = state.userPrefs;
  const target = override || (prefs?.translationEnabled ? prefs.translationTargetLanguage : null);
  if (!target || target === "off") return null;
  try {
    return normaliseDictationLanguage(target);
  } catch {
    return null;
  }
}

export interface TranslationInput {
  text: string;
  targetLanguage: string;
  sourceLanguage?: string | null;
}

export interface TranslationResult {
  transcript: string;
  warnings: string[];
  durationMs?: number;
}

export async function translateTranscript(input: TranslationInput): Promise<TranslationResult> {
  const text = input.text.trim();
  if (!text) return { transcript: input.text, warnings: [] };
  const state = getState();
  const built = createTextGenerationRepository(resolvePostProcessingChoice(state), state);
  const warnings = [...built.warnings];
  if (!built.repo) {
    log.warning("Translation requested but no generative model is configured; pasting untranslated text");
    warnings.push(TRANSLATION_SKIPPED_WARNING);
    return { transcript: input.text, warnings: dedupe(warnings) };
  }
  const { system, prompt } = buildTranslationPrompt({
    text,
    targetLanguage: input.targetLanguage,
    sourceLanguage: input.sourceLanguage,
    dictionaryEntries: buildDictionaryEntries(state),
  });
  log.verbose(`Translating transcript to ${input.targetLanguage} (${text.length} chars, source=${input.sourceLanguage ?? "unknown"})`);
  const started = Date.now();
  const answer = await built.repo.generateText({
    system,
    systemCacheable: true,
    prompt,
    jsonResponse: { name: TRANSLATION_SCHEMA_NAME, description: TRANSLATION_SCHEMA_DESCRIPTION, schema: PROCESSED_TRANSCRIPTION_SCHEMA as never },
  });
  const durationMs = Math.round(Date.now() - started);
  log.info(`Translation complete in ${durationMs}ms`);
  let transcript = text;
  const envelope = readEnvelope(answer.text);
  if (envelope.kind === "unparsable") {
    log.error("Failed to parse translation response:", envelope.message);
    warnings.push(`Failed to parse translation response: ${envelope.message}`);
  } else if (envelope.kind === "invalid") {
    log.warning("Translation validation failed:", envelope.message);
    warnings.push(`Translation response validation failed: ${envelope.message}`);
  } else if (envelope.value.trim()) {
    transcript = envelope.value.trim();
  }
  return { transcript, warnings: dedupe(warnings), durationMs };
}
