// The one small interface through which post-processing, translation and the assistant talk to a
// language model: generate one answer (optionally JSON following a schema) and stream a chat turn.

export interface JsonResponseSpec {
  name: string;
  description: string;
  schema: Record<string, unknown>;
}

export interface GenerateRequest {
  prompt: string;
  /** Stable leading part of the prompt; providers with prompt caching may cache it. */
  promptPrefix?: string;
  system?: string;
  systemCacheable?: boolean;
  jsonResponse?: JsonResponseSpec;
  /** Only the OpenRouter client reads it (its hedge delays grow with it). */
  expectedOutputChars?: number;
}

export interface GenerateAnswer {
  text: string;
  metadata: { postProcessingMode: "api"; inferenceDevice: string };
}

export interface ToolCall {
  id: string;
  name: string;
  /** JSON text. */
  arguments: string;
}

export type ChatMessageInput =
  | { role: "system"; content: string }
  | { role: "user"; content: string }
  | { role: "assistant"; content: string; toolCalls?: ToolCall[] }
  | { role: "tool"; content: string; toolCallId: string };

export interface ToolSpec {
  name: string;
  description?: string;
  parameters?: Record<string, unknown>;
}

export type ToolChoice = "auto" | "required" | "none" | { name: string };

export interface ChatInput {
  messages: ChatMessageInput[];
  tools?: ToolSpec[];
  toolChoice?: ToolChoice;
  maxTokens?: number;
  temperature?: number;
  topP?: number;
  stopSequences?: string[];
  frequencyPenalty?: number;
  presencePenalty?: number;
  seed?: number;
}

export type FinishReason = "stop" | "length" | "content-filter" | "tool-calls" | "other";

export type ChatEvent =
  | { type: "text-delta"; text: string }
  | ({ type: "tool-call" } & ToolCall)
  | {
      type: "finish";
      finishReason: FinishReason;
      usage?: { promptTokens: number; completionTokens: number };
      modelId?: string;
    };

export interface TextGenerationRepository {
  generateText(request: GenerateRequest): Promise<GenerateAnswer>;
  streamChat(input: ChatInput): AsyncIterable<ChatEvent>;
}

/** A fetch-like function: the page's own fetch, the shell's HTTP plugin, or the back end's relay. */
export type FetchLike = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export const PROVIDER_LABELS = {
  groq: "API • Groq",
  openai: "API • OpenAI",
  ollama: "API • Ollama",
  openaiCompatible: "API • OpenAI Compatible",
  openrouter: "API • OpenRouter",
  azure: "API • Azure OpenAI",
  deepseek: "API • DeepSeek",
  gemini: "API • Gemini",
  claude: "API • Claude",
  claudeOauth: "API • Claude (Subscription)",
} as const;
