// Which keys a list shows in each context, the models each provider offers there, the add form's provider
// choice, and the addresses a key without one stands for.
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";
import type { ApiKey } from "../../types/records";
import {
  AZURE_OPENAI_MODELS,
  CLAUDE_MODELS,
  DEEPSEEK_MODELS,
  GEMINI_GENERATE_TEXT_MODELS,
  GENERATE_TEXT_MODELS,
  OPENAI_GENERATE_TEXT_MODELS,
  OPENROUTER_FAVORITE_MODELS,
} from "../llm/keySettings";
import { GEMINI_TRANSCRIPTION_MODELS, OPENAI_TRANSCRIPTION_MODELS, TRANSCRIPTION_MODELS } from "../stt/transcribers";

/** The job a key list serves: speech to text, or rewriting (the assistant uses "post-processing" too). */
export type KeyContext = "transcription" | "post-processing";

/** The value stored for a Claude subscription key: the back end signs in with the user's Claude Code. */
export const CLAUDE_OAUTH_KEY = "__claude_oauth__";

/** What the forms store for an Ollama or OpenAI-compatible key saved without a base address. */
export const OLLAMA_DEFAULT_URL = "http://127.0.0.1:11434";
/** What an OpenAI-compatible key without any stored base address talks to. */
export const OPENAI_COMPATIBLE_DEFAULT_URL = "http://127.0.0.1:8080";
export const SPEACHES_DEFAULT_URL = "http://localhost:8000";

const NOT_FOR_TRANSCRIPTION = new Set(["openrouter", "ollama", "deepseek", "claude", "claude-oauth"]);
const NOT_FOR_POST_PROCESSING = new Set(["aldea", "assemblyai", "deepgram", "elevenlabs", "speaches"]);

export function keyServesContext(key: Pick<ApiKey, "provider" | "azureRegion" | "baseUrl">, context: KeyContext): boolean {
  if (key.provider === "azure") return context === "transcription" ? Boolean(key.azureRegion) : Boolean(key.baseUrl);
  return !(context === "transcription" ? NOT_FOR_TRANSCRIPTION : NOT_FOR_POST_PROCESSING).has(key.provider);
}

export const visibleKeys = (keys: readonly ApiKey[], context: KeyContext) => keys.filter((key) => keyServesContext(key, context));

const TRANSCRIPTION_OPTIONS: Record<string, readonly string[]> = {
  groq: TRANSCRIPTION_MODELS,
  openai: OPENAI_TRANSCRIPTION_MODELS,
  gemini: GEMINI_TRANSCRIPTION_MODELS,
};

const POST_PROCESSING_OPTIONS: Record<string, readonly string[]> = {
  groq: GENERATE_TEXT_MODELS,
  openai: OPENAI_GENERATE_TEXT_MODELS,
  gemini: GEMINI_GENERATE_TEXT_MODELS,
  openrouter: OPENROUTER_FAVORITE_MODELS,
  deepseek: DEEPSEEK_MODELS,
  claude: CLAUDE_MODELS,
  "claude-oauth": CLAUDE_MODELS,
  azure: AZURE_OPENAI_MODELS,
};

/** The models the settings offer for a provider in a context; the first is shown while a key has none. */
export function modelOptions(provider: string, context: KeyContext): readonly string[] {
  return (context === "transcription" ? TRANSCRIPTION_OPTIONS : POST_PROCESSING_OPTIONS)[provider] ?? [];
}

/** The model field of a key in a context: the speech-to-text or the rewriting model. */
export const modelFieldOf = (context: KeyContext) => (context === "transcription" ? "transcriptionModel" : "postProcessingModel");

/** The model a key shows in a context: its own, else the provider's first option, else none. */
export function shownModel(key: ApiKey, context: KeyContext): string | null {
  return key[modelFieldOf(context)] || modelOptions(key.provider, context)[0] || null;
}

export interface ProviderChoice {
  value: string;
  label: TextDescriptor;
  only?: KeyContext;
}

/** The add form's providers, in order; "azure" stands twice, once for each context. */
export const PROVIDER_CHOICES: readonly ProviderChoice[] = [
  { value: "groq", label: defineMessage("Groq") },
  { value: "openai", label: defineMessage("OpenAI") },
  { value: "gemini", label: defineMessage("Gemini") },
  { value: "openrouter", label: defineMessage("OpenRouter"), only: "post-processing" },
  { value: "ollama", label: defineMessage("Ollama"), only: "post-processing" },
  { value: "openai-compatible", label: defineMessage("OpenAI Compatible") },
  { value: "deepseek", label: defineMessage("DeepSeek"), only: "post-processing" },
  { value: "claude", label: defineMessage("Claude"), only: "post-processing" },
  { value: "claude-oauth", label: defineMessage("Claude (Subscription)"), only: "post-processing" },
  { value: "azure", label: defineMessage("Azure OpenAI"), only: "post-processing" },
  { value: "aldea", label: defineMessage("Aldea"), only: "transcription" },
  { value: "assemblyai", label: defineMessage("AssemblyAI"), only: "transcription" },
  { value: "deepgram", label: defineMessage("Deepgram"), only: "transcription" },
  { value: "elevenlabs", label: defineMessage("ElevenLabs"), only: "transcription" },
  { value: "azure", label: defineMessage("Azure"), only: "transcription" },
  { value: "speaches", label: defineMessage("Speaches"), only: "transcription" },
];

export const providerChoices = (context: KeyContext) => PROVIDER_CHOICES.filter((choice) => !choice.only || choice.only === context);

/**
 * A text with every occurrence of a key's value taken out, for failure texts and log lines: a provider may
 * echo the key it was sent in its error message.
 */
export function withoutKey(text: string, key: string | null | undefined): string {
  let out = text;
  for (const value of new Set([key ?? "", (key ?? "").trim()])) {
    if (value.length >= 4 && value !== CLAUDE_OAUTH_KEY) out = out.split(value).join("[redacted]");
  }
  return out;
}
