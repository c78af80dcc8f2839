// OpenAI-style chat completions: the OpenAI client and the servers that speak its API (Ollama,
// OpenAI-compatible servers, DeepSeek, Azure OpenAI), their key tests, and the chat streaming that every
// OpenAI-style provider shares.
import type { default as OpenAI, AzureOpenAI } from "openai";
import { getLogger } from "../../../bridge/logger";
import { endpoint } from "../../../bridge/endpoints";
import { loadOpenAI } from "../../../utils/providerLibraries";
import { combinedPrompt, openAiContentText, schemaInstruction, shellFetchAsFetch, tokensUsed, withRetries } from "./common";
import type { ChatEvent, ChatInput, ChatMessageInput, FetchLike, FinishReason, GenerateRequest } from "./types";

const log = getLogger();

export const KEY_TEST_PROMPT = 'Reply with the single word "Hello."';
export const AZURE_API_VERSION = "2024-10-21";

export interface ClientSettings {
  apiKey: string;
  baseURL?: string;
  fetch?: FetchLike;
  defaultHeaders?: Record<string, string>;
}

/**
 * Our own rules decide every repeat (three attempts, the Groq rate-limit wait, the OpenRouter race), so the
 * library's own retries are off: with them a refused request would be sent many more times than stated.
 */
export async function openAiClient(settings: ClientSettings): Promise<OpenAI> {
  const { default: Client } = await loadOpenAI();
  return new Client({
    apiKey: settings.apiKey.trim(),
    baseURL: settings.baseURL ?? `${endpoint("openai")}/v1`,
    fetch: settings.fetch,
    defaultHeaders: settings.defaultHeaders,
    dangerouslyAllowBrowser: true,
    maxRetries: 0,
  });
}

export const ollamaBase = (baseUrl: string | null | undefined) => `${(baseUrl?.trim() || endpoint("ollama")).replace(/\/+$/, "")}/v1`;

export function openAiCompatibleBase(baseUrl: string | null | undefined, includeV1Path: boolean | null | undefined): string {
  const base = (baseUrl?.trim() || endpoint("openaiCompatible")).replace(/\/+$/, "");
  if (base.endsWith("/v1")) return base;
  return includeV1Path === false ? base : `${base}/v1`;
}

export interface TextResult {
  text: string;
  tokensUsed: number;
}

function userAndSystem(request: GenerateRequest, prompt: string): OpenAI.Chat.ChatCompletionMessageParam[] {
  const messages: OpenAI.Chat.ChatCompletionMessageParam[] = [];
  if (request.system) messages.push({ role: "system", content: request.system });
  messages.push({ role: "user", content: [{ type: "text", text: prompt }] });
  return messages;
}

const strictSchema = (request: GenerateRequest) =>
  request.jsonResponse
    ? {
        response_format: {
          type: "json_schema" as const,
          json_schema: { name: request.jsonResponse.name, description: request.jsonResponse.description, schema: request.jsonResponse.schema, strict: true },
        },
      }
    : {};

/** OpenAI, and with their base address and the shell's fetch, Ollama and OpenAI-compatible servers. */
export function openaiGenerateTextResponse(settings: ClientSettings & { model: string }, request: GenerateRequest): Promise<TextResult> {
  return withRetries(async () => {
    const client = await openAiClient(settings);
    const completion = await client.chat.completions.create({
      model: settings.model,
      messages: userAndSystem(request, combinedPrompt(request)),
      temperature: 1,
      max_completion_tokens: 1024,
      top_p: 1,
      ...strictSchema(request),
    });
    log.verbose("openai llm usage:", completion.usage);
    if (!completion.choices?.length) throw new Error("No response from OpenAI");
    const text = openAiContentText(completion.choices[0].message?.content);
    if (!text) throw new Error("Content is empty");
    return { text, tokensUsed: tokensUsed(completion.usage?.total_tokens, text) };
  });
}

export function deepseekGenerateTextResponse(settings: { apiKey: string; model: string }, request: GenerateRequest): Promise<TextResult> {
  return withRetries(async () => {
    const client = await openAiClient({ apiKey: settings.apiKey, baseURL: endpoint("deepseek") });
    const prompt = combinedPrompt(request) + (request.jsonResponse ? schemaInstruction(request.jsonResponse) : "");
    const completion = await client.chat.completions.create({
      model: settings.model,
      messages: [{ role: "user", content: [{ type: "text", text: prompt }] }],
      temperature: 1,
      max_tokens: 1024,
      top_p: 1,
      ...(request.jsonResponse ? { response_format: { type: "json_object" as const } } : {}),
    });
    log.verbose("deepseek llm usage:", completion.usage);
    if (!completion.choices?.length) throw new Error("No response from DeepSeek");
    const text = openAiContentText(completion.choices[0].message?.content);
    if (!text) throw new Error("Content is empty");
    return { text, tokensUsed: tokensUsed(completion.usage?.total_tokens, text) };
  });
}

export async function azureClient(apiKey: string, endpointUrl: string, deployment?: string): Promise<AzureOpenAI> {
  const { AzureOpenAI: Client } = await loadOpenAI();
  return new Client({
    apiKey: apiKey.trim(),
    endpoint: endpointUrl.trim(),
    apiVersion: AZURE_API_VERSION,
    deployment,
    dangerouslyAllowBrowser: true,
    maxRetries: 0,
  });
}

export function azureOpenAIGenerateText(settings: { apiKey: string; endpoint: string; deployment: string }, request: GenerateRequest): Promise<TextResult> {
  return withRetries(async () => {
    const client = await azureClient(settings.apiKey, settings.endpoint, settings.deployment);
    const messages: OpenAI.Chat.ChatCompletionMessageParam[] = [];
    if (request.system) messages.push({ role: "system", content: request.system });
    messages.push({ role: "user", content: combinedPrompt(request) });
    const completion = await client.chat.completions.create({
      model: settings.deployment,
      messages,
      temperature: 1,
      max_completion_tokens: 1024,
      ...strictSchema(request),
    });
    const text = openAiContentText(completion.choices?.[0]?.message?.content);
    return { text, tokensUsed: tokensUsed(completion.usage?.total_tokens, text) };
  });
}

// ---- chat streaming --------------------------------------------------------------------------------------

export function llmMessagesToOpenAI(messages: readonly ChatMessageInput[]): OpenAI.Chat.ChatCompletionMessageParam[] {
  return messages.map((m): OpenAI.Chat.ChatCompletionMessageParam => {
    switch (m.role) {
      case "assistant": {
        const out: OpenAI.Chat.ChatCompletionAssistantMessageParam = { role: "assistant", content: m.content ? m.content : null };
        if (m.toolCalls?.length) {
          out.tool_calls = m.toolCalls.map((c) => ({ id: c.id, type: "function" as const, function: { name: c.name, arguments: c.arguments } }));
        }
        return out;
      }
      case "tool":
        return { role: "tool", tool_call_id: m.toolCallId, content: m.content };
      default:
        return { role: m.role, content: m.content };
    }
  });
}

function mapFinishReason(reason: string | null | undefined): FinishReason {
  switch (reason) {
    case "stop":
      return "stop";
    case "length":
      return "length";
    case "content_filter":
      return "content-filter";
    case "tool_calls":
      return "tool-calls";
    default:
      return "other";
  }
}

export async function* openaiCompatibleStreamChat(client: OpenAI, model: string, input: ChatInput): AsyncGenerator<ChatEvent> {
  const body: Record<string, unknown> = {
    model,
    messages: llmMessagesToOpenAI(input.messages),
    stream: true,
    stream_options: { include_usage: true },
  };
  if (input.tools?.length) {
    body.tools = input.tools.map((t) => ({ type: "function", function: { name: t.name, description: t.description, parameters: t.parameters } }));
  }
  if (input.toolChoice !== undefined) {
    body.tool_choice = typeof input.toolChoice === "string" ? input.toolChoice : { type: "function", function: { name: input.toolChoice.name } };
  }
  const controls: [keyof ChatInput, string][] = [
    ["maxTokens", "max_tokens"],
    ["temperature", "temperature"],
    ["stopSequences", "stop"],
    ["topP", "top_p"],
    ["frequencyPenalty", "frequency_penalty"],
    ["presencePenalty", "presence_penalty"],
    ["seed", "seed"],
  ];
  for (const [from, to] of controls) if (input[from] !== undefined) body[to] = input[from];

  const stream = (await client.chat.completions.create(body as never)) as unknown as AsyncIterable<OpenAI.Chat.ChatCompletionChunk>;
  let modelId: string | undefined;
  let usage: { promptTokens: number; completionTokens: number } | undefined;
  let finish: FinishReason | undefined;
  // Tool calls by their index; a delta without an index starts a new entry.
  const calls = new Map<number, { id: string; name: string; arguments: string }>();
  let nextIndex = 0;
  for await (const chunk of stream) {
    if (chunk.model) modelId = chunk.model;
    if (chunk.usage) usage = { promptTokens: chunk.usage.prompt_tokens ?? 0, completionTokens: chunk.usage.completion_tokens ?? 0 };
    const choice = chunk.choices?.[0];
    if (!choice) continue;
    const content = choice.delta?.content;
    if (content) yield { type: "text-delta", text: content };
    for (const delta of choice.delta?.tool_calls ?? []) {
      const index = typeof delta.index === "number" ? delta.index : nextIndex;
      nextIndex = Math.max(nextIndex, index + 1);
      const entry = calls.get(index) ?? { id: "", name: "", arguments: "" };
      if (delta.id) entry.id = delta.id;
      if (delta.function?.name) entry.name = delta.function.name;
      if (delta.function?.arguments) entry.arguments += delta.function.arguments;
      calls.set(index, entry);
    }
    if (choice.finish_reason) finish = mapFinishReason(choice.finish_reason);
  }
  for (const index of [...calls.keys()].sort((a, b) => a - b)) yield { type: "tool-call", ...calls.get(index)! };
  const event: ChatEvent = { type: "finish", finishReason: finish ?? "other" };
  if (usage) event.usage = usage;
  if (modelId) event.modelId = modelId;
  yield event;
}

/** The chat stream of a client made when the stream is first read, so a failure to make it ends the stream. */
export async function* streamChatOf(client: () => Promise<OpenAI>, model: string, input: ChatInput): AsyncGenerator<ChatEvent> {
  yield* openaiCompatibleStreamChat(await client(), model, input);
}

export const openaiStreamChat = (settings: ClientSettings & { model: string }, input: ChatInput) =>
  streamChatOf(() => openAiClient(settings), settings.model, input);

export const deepseekStreamChat = (settings: { apiKey: string; model: string }, input: ChatInput) =>
  streamChatOf(() => openAiClient({ apiKey: settings.apiKey, baseURL: endpoint("deepseek") }), settings.model, input);

export const azureOpenaiStreamChat = (settings: { apiKey: string; endpoint: string; deployment: string }, input: ChatInput) =>
  streamChatOf(() => azureClient(settings.apiKey, settings.endpoint, settings.deployment), settings.deployment, input);

// ---- key tests -------------------------------------------------------------------------------------------

async function keyTest(client: OpenAI, model: string, provider: string, limits: Record<string, number>): Promise<boolean> {
  const completion = await client.chat.completions.create({ model, messages: [{ role: "user", content: KEY_TEST_PROMPT }], ...limits });
  if (!completion.choices?.length) throw new Error(`No response from ${provider}`);
  const text = openAiContentText(completion.choices[0].message?.content);
  if (!text) throw new Error("Response content is empty");
  return text.toLowerCase().includes("hello");
}

export const openaiTestIntegration = async ({ apiKey }: { apiKey: string }) =>
  keyTest(await openAiClient({ apiKey }), "gpt-4o-mini", "OpenAI", { temperature: 0, max_completion_tokens: 32, top_p: 1 });

export const deepseekTestIntegration = async ({ apiKey }: { apiKey: string }) =>
  keyTest(await openAiClient({ apiKey, baseURL: endpoint("deepseek") }), "deepseek-chat", "DeepSeek", { temperature: 0, max_tokens: 32, top_p: 1 });

export async function azureOpenAITestIntegration({ apiKey, endpoint: endpointUrl }: { apiKey: string; endpoint: string }): Promise<boolean> {
  const client = await azureClient(apiKey, endpointUrl, "gpt-4o-mini");
  await client.chat.completions.create({ model: "gpt-4o-mini", messages: [{ role: "user", content: "test" }], max_completion_tokens: 5 });
  return true;
}

export async function openaiCompatibleTestIntegration({ baseUrl, apiKey }: { baseUrl: string; apiKey?: string | null }): Promise<boolean> {
  const client = await openAiClient({ apiKey: apiKey?.trim() || "dummy", baseURL: baseUrl });
  await client.models.list();
  return true;
}

export async function ollamaTestIntegration({ baseUrl, apiKey }: { baseUrl?: string | null; apiKey?: string | null }): Promise<boolean> {
  const base = baseUrl?.trim() || endpoint("ollama");
  const headers: Record<string, string> = {};
  if (apiKey?.trim()) headers.Authorization = `Bearer ${apiKey.trim()}`;
  let response: Response;
  try {
    response = await shellFetchAsFetch(base, { method: "GET", headers });
  } catch (error) {
    throw new Error(`Unable to connect to Ollama at ${base}. Make sure Ollama is running. ${error instanceof Error ? error.message : String(error)}`);
  }
  if (response.status === 401 || response.status === 403) {
    throw new Error(`Ollama authentication failed. Check your API key. Code: ${response.status}`);
  }
  if (!response.ok) throw new Error(`Ollama returned an error (status ${response.status}). Check your configuration.`);
  return true;
}
