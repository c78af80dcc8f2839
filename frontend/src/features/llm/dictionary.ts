// The user's vocabulary as the speech recogniser and the language model see it: the spellings to prefer
// (vocabulary words, the application's name, the user's name) and the phrases to substitute. Built fresh
// from the store at each use; nothing here is cached.
import type { ClientState } from "../../state/clientState";
import { selectUserName } from "../user/selectors";

export const APP_DISPLAY_NAME = "Rarova";

export interface DictionaryReplacement {
  source: string;
  destination: string;
}

export interface DictionaryEntries {
  sources: string[];
  replacements: DictionaryReplacement[];
}

/** NULs dropped, white-space runs made single spaces, both ends trimmed. */
export function normaliseEntryText(text: string): string {
  return text.replace(/\u0000/g, "").replace(/\s+/g, " ").trim();
}

export function buildDictionaryEntries(state: ClientState): DictionaryEntries {
  // Spellings keyed by their lower-cased form: the first spelling seen is the one used everywhere.
  const spellings = new Map<string, string>();
  const pairs = new Map<string, DictionaryReplacement>();

  const addSource = (value: string): string | null => {
    const text = normaliseEntryText(value);
    if (!text) return null;
    const key = text.toLowerCase();
    if (!spellings.has(key)) spellings.set(key, text);
    return spellings.get(key)!;
  };

  for (const id of state.dictionary.termIds) {
    const term = state.termById[id];
    if (!term) continue;
    const source = addSource(term.sourceValue);
    if (!term.isReplacement) continue;
    const destination = normaliseEntryText(term.destinationValue);
    if (!source || !destination) continue;
    const key = `${source.toLowerCase()}\u2192${destination.toLowerCase()}`;
    if (!pairs.has(key)) pairs.set(key, { source, destination });
  }
  addSource(APP_DISPLAY_NAME);
  addSource(selectUserName(state));

  return { sources: [...spellings.values()], replacements: [...pairs.values()] };
}

/** The prompt handed to speech-to-text providers: the preferred spellings, comma separated. */
export function buildTranscriptionPrompt(entries: DictionaryEntries): string {
  return entries.sources.join(", ");
}

/** The glossary that ends the model's prompts, or "" when there is nothing to list. */
export function buildGlossary(entries: DictionaryEntries | null | undefined): string {
  if (!entries || (entries.sources.length === 0 && entries.replacements.length === 0)) return "";
  const lines = ["GLOSSARY"];
  if (entries.sources.length > 0) {
    lines.push(`Use these spellings when applicable: ${entries.sources.join(", ")}.`);
  }
  if (entries.replacements.length > 0) {
    const pairs = entries.replacements.map((r) => `"${r.source}" \u2192 "${r.destination}"`).join(", ");
    lines.push(`When the transcript contains the source phrase, substitute the destination: ${pairs}.`);
  }
  return `\n${lines.join("\n")}\n`;
}
