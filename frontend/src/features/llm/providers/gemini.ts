// Google Gemini: generate content (JSON with a converted schema), chat streaming with function calls, and
// the key test.
import type { Content, GoogleGenAI, Part, Type } from "@google/genai";
import { getLogger } from "../../../bridge/logger";
import { endpoint } from "../../../bridge/endpoints";
import { loadGoogleGenAI } from "../../../utils/providerLibraries";
import { combinedPrompt, tokensUsed, withRetries } from "./common";
import { KEY_TEST_PROMPT, type TextResult } from "./openaiStyle";
import type { ChatEvent, ChatInput, FinishReason, GenerateRequest, ToolCall } from "./types";

const log = getLogger();

// The client's `Type` constants are these texts; written out, the schema needs no library loaded, and the
// type check holds them to the library's.
const TYPE_NAMES: Record<string, `${Type}`> = {
  string: "STRING",
  number: "NUMBER",
  integer: "INTEGER",
  boolean: "BOOLEAN",
  array: "ARRAY",
  object: "OBJECT",
};

/** Every `type` text of a JSON schema replaced by the client's type constant, through objects and lists. */
export function convertSchema(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(convertSchema);
  if (!value || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  for (const [key, inner] of Object.entries(value)) {
    out[key] = key === "type" && typeof inner === "string" && inner in TYPE_NAMES ? TYPE_NAMES[inner] : convertSchema(inner);
  }
  return out;
}

// One attempt per request: the three-attempt rule of the callers decides repeats.
async function geminiClient(apiKey: string): Promise<GoogleGenAI> {
  const { GoogleGenAI: Client } = await loadGoogleGenAI();
  return new Client({ apiKey: apiKey.trim(), httpOptions: { baseUrl: endpoint("gemini"), retryOptions: { attempts: 1 } } });
}

export function geminiGenerateTextResponse(settings: { apiKey: string; model: string }, request: GenerateRequest): Promise<TextResult> {
  return withRetries(async () => {
    const prompt = combinedPrompt(request);
    const contents = request.system ? `${request.system}\n\n${prompt}` : prompt;
    const config = request.jsonResponse
      ? { responseMimeType: "application/json", responseSchema: convertSchema(request.jsonResponse.schema) as never }
      : undefined;
    const client = await geminiClient(settings.apiKey);
    const response = await client.models.generateContent({ model: settings.model, contents, config });
    const text = response.text ?? "";
    if (!text) throw new Error("No response from Gemini");
    log.verbose("gemini llm usage:", response.usageMetadata);
    return { text, tokensUsed: tokensUsed(response.usageMetadata?.totalTokenCount, text) };
  });
}

function parseArguments(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const FINISH: Record<string, FinishReason> = { STOP: "stop", MAX_TOKENS: "length", SAFETY: "content-filter" };

export async function* geminiStreamChat(settings: { apiKey: string; model: string }, input: ChatInput): AsyncGenerator<ChatEvent> {
  let systemInstruction: string | undefined;
  const contents: Content[] = [];
  for (const m of input.messages) {
    if (m.role === "system") systemInstruction = m.content;
    else if (m.role === "user") contents.push({ role: "user", parts: [{ text: m.content }] });
    else if (m.role === "assistant") {
      const parts: Part[] = [{ text: m.content }];
      for (const call of m.toolCalls ?? []) parts.push({ functionCall: { name: call.name, args: parseArguments(call.arguments) } });
      contents.push({ role: "model", parts });
    } else {
      contents.push({ role: "user", parts: [{ functionResponse: { name: m.toolCallId, response: { result: m.content } } }] });
    }
  }
  const config: Record<string, unknown> = {};
  if (systemInstruction !== undefined) config.systemInstruction = systemInstruction;
  if (input.tools?.length) {
    config.tools = [
      {
        functionDeclarations: input.tools.map((t) => ({ name: t.name, description: t.description, parameters: convertSchema(t.parameters) })),
      },
    ];
  }
  if (input.maxTokens !== undefined) config.maxOutputTokens = input.maxTokens;
  if (input.temperature !== undefined) config.temperature = input.temperature;
  if (input.topP !== undefined) config.topP = input.topP;
  if (input.stopSequences !== undefined) config.stopSequences = input.stopSequences;

  const client = await geminiClient(settings.apiKey);
  const stream = await client.models.generateContentStream({ model: settings.model, contents, config: config as never });
  const calls: ToolCall[] = [];
  let finish: FinishReason = "other";
  let usage: { promptTokens: number; completionTokens: number } | undefined;
  let modelId: string | undefined;
  for await (const chunk of stream) {
    const candidate = chunk.candidates?.[0];
    for (const part of candidate?.content?.parts ?? []) {
      if (part.text) yield { type: "text-delta", text: part.text };
      if (part.functionCall) {
        calls.push({ id: `gemini-tc-${calls.length}`, name: part.functionCall.name ?? "", arguments: JSON.stringify(part.functionCall.args ?? {}) });
      }
    }
    if (candidate?.finishReason) finish = FINISH[candidate.finishReason] ?? "other";
    if (chunk.usageMetadata) {
      usage = { promptTokens: chunk.usageMetadata.promptTokenCount ?? 0, completionTokens: chunk.usageMetadata.candidatesTokenCount ?? 0 };
    }
    if (chunk.modelVersion) modelId = chunk.modelVersion;
  }
  for (const call of calls) yield { type: "tool-call", ...call };
  const event: ChatEvent = { type: "finish", finishReason: finish };
  if (usage) event.usage = usage;
  if (modelId) event.modelId = modelId;
  yield event;
}

export async function geminiTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  const client = await geminiClient(apiKey);
  const response = await client.models.generateContent({ model: "gemini-2.5-flash", contents: KEY_TEST_PROMPT });
  const text = response.text ?? "";
  if (!text) throw new Error("Response content is empty");
  return text.toLowerCase().includes("hello");
}
