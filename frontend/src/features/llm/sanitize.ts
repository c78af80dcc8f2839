// Text rules that run between speech-to-text and the language model, none of which calls a model: the
// user's replacement terms and the spoken-hashtag rule, the preparation of the screen and text-field
// context for a prompt (secrets redacted, cut to a token budget, a window around the cursor), the short
// clean-text test that lets a finished sentence skip the model, and the guard against a recogniser that
// answers silence with its own prompt.
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";

export interface ReplacementTerm {
  sourceValue: string;
  destinationValue: string;
}

export interface TextFieldInfo {
  cursorPosition?: number | null;
  selectionLength?: number | null;
  textContent?: string | null;
}

export const FUZZY_MATCH_THRESHOLD = 0.95;
export const SCREEN_CONTEXT_TOKEN_BUDGET = 1500;
export const TEXT_FIELD_TOKEN_BUDGET = 500;
export const SHORT_CLEAN_MAX_CHARS = 30;
export const REDACTED = "[REDACTED]";
export const TRUNCATED_MARKER = "[truncated]";
export const EXCERPT_MARKER = "[...]";

// ---- replacements ----------------------------------------------------------------------------------------

export interface WordSplit {
  leadingPunctuation: string;
  word: string;
  trailingPunctuation: string;
}

const WORD_SPLIT = /^([^\p{L}\p{N}]*)(.*?)((?:'[sS])?[^\p{L}\p{N}]*)$/su;

/** «(GitHub's),» → «(», «GitHub», «'s),». */
export function splitWordPunctuation(token: string): WordSplit {
  const m = WORD_SPLIT.exec(token)!;
  return { leadingPunctuation: m[1], word: m[2], trailingPunctuation: m[3] };
}

/** 1 for equal texts, else 1 − (edit distance / longer length), over UTF-16 code units. */
export function textSimilarity(a: string, b: string): number {
  const m = Math.max(a.length, b.length);
  if (m === 0) return 1;
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++) {
      const substitution = previous[j - 1] + (a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1);
      row.push(Math.min(substitution, previous[j] + 1, row[j - 1] + 1));
    }
    previous = row;
  }
  return (m - previous[b.length]) / m;
}

export function applyReplacements(text: string, terms: readonly ReplacementTerm[]): string {
  if (terms.length === 0) return text;
  const candidates = terms
    .map((term) => ({ source: splitWordPunctuation(term.sourceValue).word.toLowerCase(), term }))
    .filter((c) => c.source.length > 0);
  return text
    .split(/(\s+)/)
    .map((run) => {
      if (run === "" || /^\s+$/.test(run)) return run;
      const split = splitWordPunctuation(run);
      if (!split.word) return run;
      const word = split.word.toLowerCase();
      let best: ReplacementTerm | null = null;
      let bestScore = -1;
      for (const c of candidates) {
        const score = textSimilarity(word, c.source);
        if (score >= FUZZY_MATCH_THRESHOLD && score > bestScore) {
          best = c.term;
          bestScore = score;
        }
      }
      if (!best) return run;
      // The whole trimmed destination goes between the token's own punctuation: "cpp," → "C++,".
      return split.leadingPunctuation + best.destinationValue.trim() + split.trailingPunctuation;
    })
    .join("");
}

export function applyHashtagRules(text: string): string {
  return text
    .replace(/\bhashtag[,;:.!?]?\s+([A-Za-z0-9_])/gi, "#$1")
    .replace(/\bpound\s*sign[,;:.!?]?\s+([A-Za-z0-9_])/gi, "#$1");
}

/** The store's replacement terms, in the vocabulary's order. */
export function replacementTermsOf(state: ClientState): ReplacementTerm[] {
  return state.dictionary.termIds
    .map((id) => state.termById[id])
    .filter((term) => term?.isReplacement)
    .map((term) => ({ sourceValue: term.sourceValue, destinationValue: term.destinationValue }));
}

export function sanitizeTranscript(rawTranscript: string, state: ClientState = getState()): string {
  return applyHashtagRules(applyReplacements(rawTranscript, replacementTermsOf(state)));
}

// ---- context preparation ---------------------------------------------------------------------------------

function isCjkCodePoint(cp: number): boolean {
  return (
    (cp >= 0x2e80 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xfe30 && cp <= 0xfe4f) ||
    (cp >= 0x20000 && cp <= 0x2fa1f)
  );
}

export function redactSecrets(text: string): string {
  return text
    .replace(/\b\d{4}[- ]\d{4}[- ]\d{4}[- ]\d{4}\b/g, REDACTED)
    .replace(/\b\d{4}[- ]\d{6}[- ]\d{5}\b/g, REDACTED)
    .replace(/\b\d{3}-\d{2}-\d{4}\b/g, REDACTED)
    .replace(/((?:password|secret|token|api[_-]?key)\s*)[:=]\s*\S+/gi, `$1: ${REDACTED}`);
}

/** The text cut before the first UTF-16 unit that takes its estimated cost over `budget`. */
export function truncateToBudget(text: string, budget: number): string {
  let sum = 0;
  for (let i = 0; i < text.length; i++) {
    sum += isCjkCodePoint(text.charCodeAt(i)) ? 2 : 0.25;
    if (sum > budget) {
      // Never leave half of a surrogate pair behind.
      const end = i > 0 && /[\uD800-\uDBFF]/.test(text[i - 1]) ? i - 1 : i;
      return `${text.slice(0, end)}\n${TRUNCATED_MARKER}`;
    }
  }
  return text;
}

export function estimateTokens(text: string): number {
  let sum = 0;
  for (const ch of text) sum += isCjkCodePoint(ch.codePointAt(0)!) ? 2 : 0.25;
  return Math.ceil(sum);
}

export function prepareScreenContext(text: string | null | undefined): string | null {
  if (!text) return null;
  return truncateToBudget(redactSecrets(text), SCREEN_CONTEXT_TOKEN_BUDGET);
}

export function prepareTextFieldContent(info: TextFieldInfo | null | undefined): string | null {
  const content = info?.textContent;
  if (!content) return null;
  const tokens = estimateTokens(content);
  let excerpt = content;
  if (tokens > TEXT_FIELD_TOKEN_BUDGET) {
    const length = content.length;
    const window = Math.floor((length * TEXT_FIELD_TOKEN_BUDGET) / tokens);
    const half = Math.floor(window / 2);
    const cursor = info?.cursorPosition;
    const centre = typeof cursor === "number" && Number.isFinite(cursor) ? cursor : Math.floor(length / 2);
    const start = Math.max(0, centre - half);
    const end = Math.min(length, start + window);
    excerpt = `${start > 0 ? EXCERPT_MARKER : ""}${content.slice(start, end)}${end < length ? EXCERPT_MARKER : ""}`;
  }
  // What is already in the field is as private as the screen: redact the excerpt too.
  return redactSecrets(excerpt);
}

// ---- short clean-text gate -------------------------------------------------------------------------------

const SPOKEN_PUNCTUATION = [
  "period",
  "full stop",
  "comma",
  "question mark",
  "exclamation point",
  "exclamation mark",
  "colon",
  "semicolon",
  "open quote",
  "close quote",
  "open paren",
  "close paren",
  "hyphen",
  "dash",
  "new line",
  "new paragraph",
  "hashtag",
  "at sign",
];
const SPOKEN_CJK_PUNCTUATION = ["句号", "逗号", "问号", "感叹号", "冒号", "分号", "换行", "分段", "新段落", "まる", "てん", "改行"];
const MISHEARING_PRONE = [
  "cache",
  "cage",
  "symlinks",
  "sink links",
  "whisper",
  "whisker",
  "brontel",
  "brontle",
  "tensorflow",
  "ten sore flow",
  "main",
  "mane",
  "groq",
  "groqs",
  "lines",
  "limes",
  "site",
  "cite",
  "sight",
  "console",
  "consul",
  "qorda",
  "kor da",
  "veririzu",
  "type less",
  "haiku",
];

function phrasePattern(phrases: readonly string[]): RegExp {
  const alternatives = phrases.map((p) =>
    p
      .split(" ")
      .map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"))
      .join("\\s+"),
  );
  return new RegExp(`(?:^|[^a-z0-9])(?:${alternatives.join("|")})(?=$|[^a-z0-9])`);
}

const SPOKEN_PUNCTUATION_PATTERN = phrasePattern(SPOKEN_PUNCTUATION);
const MISHEARING_PATTERN = phrasePattern(MISHEARING_PRONE);

function startsCleanly(t: string): boolean {
  const first = String.fromCodePoint(t.codePointAt(0)!);
  const cp = first.codePointAt(0)!;
  if ((cp >= 0x3400 && cp <= 0x9fff) || (cp >= 0x3040 && cp <= 0x30ff) || (cp >= 0xac00 && cp <= 0xd7af)) return true;
  return first.toLowerCase() !== first && first === first.toUpperCase();
}

function repeatsAWord(t: string): boolean {
  const words = t
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]/gu, " ")
    .split(/\s+/)
    .filter(Boolean);
  for (let i = 0; i + 1 < words.length; i++) {
    if (words[i] === words[i + 1]) return true;
    if (i + 3 < words.length && words[i] === words[i + 2] && words[i + 1] === words[i + 3]) return true;
  }
  return false;
}

export interface ShortCleanInput {
  rawTranscript: string;
  glossarySources?: readonly string[];
  glossaryReplacementSources?: readonly string[];
}

/** True when the transcript is a short, finished sentence that the model may skip. */
export function isShortCleanTranscript(input: ShortCleanInput): boolean {
  const t = input.rawTranscript.trim();
  if (t.length === 0 || t.length > SHORT_CLEAN_MAX_CHARS) return false;
  if (!/[.!?。！？]$/.test(t)) return false;
  if (!startsCleanly(t)) return false;
  if (repeatsAWord(t)) return false;
  const lower = t.toLowerCase();
  if (SPOKEN_PUNCTUATION_PATTERN.test(lower)) return false;
  if (SPOKEN_CJK_PUNCTUATION.some((word) => t.includes(word))) return false;
  if (MISHEARING_PATTERN.test(lower)) return false;
  const listed = [...(input.glossarySources ?? []), ...(input.glossaryReplacementSources ?? [])]
    .map((s) => s.trim().toLowerCase())
    .filter(Boolean);
  return !listed.some((s) => lower.includes(s));
}

// ---- prompt echo -----------------------------------------------------------------------------------------

function normaliseForEcho(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, " ")
    .replace(/^[\s.,!?;:。，！？；：、]+|[\s.,!?;:。，！？；：、]+$/g, "")
    .trim();
}

/** The answer, or "" when it only repeats the prompt (a recogniser that read its prompt for silence). */
export function discardPromptEcho(answer: string, prompt: string | null | undefined): string {
  if (!prompt) return answer;
  return normaliseForEcho(answer) === normaliseForEcho(prompt) ? "" : answer;
}
