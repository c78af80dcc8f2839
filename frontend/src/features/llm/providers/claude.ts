// Anthropic Claude, with an API key (streamed messages, prompt caching, a second request on another
// connection when the first is slow) or through the user's Claude Code subscription, which the back end
// relays; chat streaming with tool use, and the key test.
import type Anthropic from "@anthropic-ai/sdk";
import { invokeCommand } from "../../../bridge/ipc";
import { getLogger } from "../../../bridge/logger";
import { endpoint } from "../../../bridge/endpoints";
import { combinedPrompt, schemaInstruction, tokensUsed, withRetries } from "./common";
import { errorMessage } from "../../../utils/common";
import { loadAnthropic } from "../../../utils/providerLibraries";
import { KEY_TEST_PROMPT, type TextResult } from "./openaiStyle";
import type { ChatEvent, ChatInput, FetchLike, FinishReason, GenerateRequest, ToolCall } from "./types";

const log = getLogger();

export const CLAUDE_HEDGE_AFTER_MS = 5000;
export const NO_TEXT_FROM_CLAUDE = "No text response from Claude";

/** The key trimmed and stripped of everything outside printable ASCII (a pasted line break, a stray symbol). */
export const cleanClaudeKey = (key: string) => key.trim().replace(/[^\x20-\x7e]/g, "");

async function claudeClient(apiKey: string, fetch?: FetchLike): Promise<Anthropic> {
  const { default: Client } = await loadAnthropic();
  return new Client({ apiKey: cleanClaudeKey(apiKey), baseURL: endpoint("anthropic"), fetch, dangerouslyAllowBrowser: true, maxRetries: 0 });
}

const EPHEMERAL = { type: "ephemeral" as const };

interface Timing {
  ttfb: number | null;
  decode: number | null;
}

function connectionTimes(): string {
  const entries = typeof performance !== "undefined" && performance.getEntriesByType ? performance.getEntriesByType("resource") : [];
  const entry = [...entries].reverse().find((e) => e.name.includes("/v1/messages")) as PerformanceResourceTiming | undefined;
  const ms = (value: number | null) => (value === null ? "?" : String(Math.round(value)));
  if (!entry) return "conn=? dns=?ms tcp=?ms tls=?ms wait=?ms download=?ms";
  const dns = entry.domainLookupEnd - entry.domainLookupStart;
  const tcp = entry.connectEnd - entry.connectStart;
  const tls = entry.secureConnectionStart > 0 ? entry.connectEnd - entry.secureConnectionStart : 0;
  const wait = entry.responseStart - entry.requestStart;
  const download = entry.responseEnd - entry.responseStart;
  const conn = dns === 0 && tcp === 0 && tls === 0 ? "reused" : "fresh";
  return `conn=${conn} dns=${ms(dns)}ms tcp=${ms(tcp)}ms tls=${ms(tls)}ms wait=${ms(wait)}ms download=${ms(download)}ms`;
}

async function askClaude(
  settings: { apiKey: string; model: string },
  request: GenerateRequest,
  fetch: FetchLike | undefined,
  signal: AbortSignal,
): Promise<{ result: TextResult; usage: Anthropic.Usage | undefined; timing: Timing }> {
  const prompt = request.prompt + (request.jsonResponse ? schemaInstruction(request.jsonResponse) : "");
  const content: Anthropic.TextBlockParam[] = request.promptPrefix
    ? [
        { type: "text", text: request.promptPrefix, cache_control: EPHEMERAL },
        { type: "text", text: prompt },
      ]
    : [{ type: "text", text: prompt }];
  const params: Anthropic.MessageCreateParams = { model: settings.model, max_tokens: 1024, messages: [{ role: "user", content }] };
  if (request.system) params.system = request.systemCacheable ? [{ type: "text", text: request.system, cache_control: EPHEMERAL }] : request.system;

  // Made before the clock starts: the first request also loads the library, which is not the service's time.
  const client = await claudeClient(settings.apiKey, fetch);
  const started = performance.now();
  let firstDelta: number | null = null;
  const stream = client.messages.stream(params, { signal });
  stream.on("text", () => {
    firstDelta ??= performance.now();
  });
  const message = await stream.finalMessage();
  const ended = performance.now();
  const block = message.content.find((b) => b.type === "text");
  if (!block || block.type !== "text") throw new Error(NO_TEXT_FROM_CLAUDE);
  const total = message.usage ? (message.usage.input_tokens ?? 0) + (message.usage.output_tokens ?? 0) : null;
  return {
    result: { text: block.text, tokensUsed: tokensUsed(total, block.text) },
    usage: message.usage,
    timing: { ttfb: firstDelta === null ? null : firstDelta - started, decode: firstDelta === null ? null : ended - firstDelta },
  };
}

/**
 * One question to Claude. With an alternate fetch, a first request that has not answered within 5 s gets
 * a second one through that fetch; the first to succeed answers and the other is abandoned.
 */
export function claudeGenerateTextResponse(
  settings: { apiKey: string; model: string; alternateFetch?: FetchLike },
  request: GenerateRequest,
): Promise<TextResult> {
  return withRetries(async () => {
    const warm = new AbortController();
    const cold = new AbortController();
    const outcome = await new Promise<Awaited<ReturnType<typeof askClaude>>>((resolve, reject) => {
      let settled = false;
      let failures = 0;
      let requests = 1;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const win = (which: "warm" | "cold", value: Awaited<ReturnType<typeof askClaude>>) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (requests > 1) log.info(`[Claude hedge] ${which} won`);
        (which === "warm" ? cold : warm).abort();
        resolve(value);
      };
      const lose = (error: unknown) => {
        if (settled) return;
        failures += 1;
        // Before the second request starts, a failure is final; afterwards the later failure is passed on.
        if (failures >= requests) {
          settled = true;
          clearTimeout(timer);
          reject(error);
        }
      };
      askClaude(settings, request, undefined, warm.signal).then((v) => win("warm", v), lose);
      if (settings.alternateFetch) {
        timer = setTimeout(() => {
          if (settled) return;
          requests = 2;
          log.info("[Claude hedge] warm >5s, firing cold via alternate fetch");
          askClaude(settings, request, settings.alternateFetch, cold.signal).then((v) => win("cold", v), lose);
        }, CLAUDE_HEDGE_AFTER_MS);
      }
    });
    const ms = (v: number | null) => (v === null ? "?" : String(Math.round(v)));
    const usage = outcome.usage as (Anthropic.Usage & { cache_creation_input_tokens?: number | null; cache_read_input_tokens?: number | null }) | undefined;
    log.info(
      `Claude usage (${settings.model}): tokens=${outcome.result.tokensUsed} ttfb=${ms(outcome.timing.ttfb)}ms decode=${ms(outcome.timing.decode)}ms | ` +
        `${connectionTimes()} | cacheCreation=${usage?.cache_creation_input_tokens ?? 0} cacheRead=${usage?.cache_read_input_tokens ?? 0}`,
    );
    return outcome.result;
  });
}

// ---- chat streaming --------------------------------------------------------------------------------------

function parseInput(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const CLAUDE_FINISH: Record<string, FinishReason> = { end_turn: "stop", max_tokens: "length", tool_use: "tool-calls" };

export async function* claudeStreamChat(settings: { apiKey: string; model: string }, input: ChatInput): AsyncGenerator<ChatEvent> {
  let system: string | undefined;
  const messages: Anthropic.MessageParam[] = [];
  for (const m of input.messages) {
    if (m.role === "system") system = m.content;
    else if (m.role === "user") messages.push({ role: "user", content: m.content });
    else if (m.role === "assistant") {
      const content: Anthropic.ContentBlockParam[] = [];
      if (m.content) content.push({ type: "text", text: m.content });
      for (const call of m.toolCalls ?? []) content.push({ type: "tool_use", id: call.id, name: call.name, input: parseInput(call.arguments) });
      messages.push({ role: "assistant", content });
    } else {
      messages.push({ role: "user", content: [{ type: "tool_result", tool_use_id: m.toolCallId, content: m.content }] });
    }
  }
  const params: Anthropic.MessageCreateParams = { model: settings.model, max_tokens: input.maxTokens ?? 4096, messages };
  if (system !== undefined) params.system = system;
  if (input.tools?.length) {
    params.tools = input.tools.map((t) => ({
      name: t.name,
      description: t.description ?? "",
      input_schema: (t.parameters ?? { type: "object", properties: {} }) as Anthropic.Tool.InputSchema,
    }));
  }
  const choice = input.toolChoice;
  if (choice === "auto") params.tool_choice = { type: "auto" };
  else if (choice === "required") params.tool_choice = { type: "any" };
  else if (choice && typeof choice === "object") params.tool_choice = { type: "tool", name: choice.name };
  const loose = params as unknown as Record<string, unknown>;
  if (input.temperature !== undefined) loose.temperature = input.temperature;
  if (input.topP !== undefined) loose.top_p = input.topP;
  if (input.stopSequences !== undefined) params.stop_sequences = input.stopSequences;

  const client = await claudeClient(settings.apiKey);
  const stream = client.messages.stream(params);
  const calls: ToolCall[] = [];
  let current: ToolCall | null = null;
  let stopReason: string | null = null;
  let inputTokens = 0;
  let outputTokens = 0;
  let modelId: string | undefined;
  for await (const event of stream) {
    switch (event.type) {
      case "message_start":
        modelId = event.message.model;
        inputTokens = event.message.usage?.input_tokens ?? 0;
        outputTokens = event.message.usage?.output_tokens ?? 0;
        break;
      case "content_block_start":
        if (event.content_block.type === "tool_use") {
          current = { id: event.content_block.id, name: event.content_block.name, arguments: "" };
          calls.push(current);
        } else current = null;
        break;
      case "content_block_delta":
        if (event.delta.type === "text_delta") yield { type: "text-delta", text: event.delta.text };
        else if (event.delta.type === "input_json_delta" && current) current.arguments += event.delta.partial_json;
        break;
      case "message_delta":
        if (event.delta.stop_reason) stopReason = event.delta.stop_reason;
        if (event.usage?.output_tokens != null) outputTokens = event.usage.output_tokens;
        break;
      default:
        break;
    }
  }
  for (const call of calls) yield { type: "tool-call", ...call, arguments: call.arguments || "{}" };
  const finish: ChatEvent = {
    type: "finish",
    finishReason: (stopReason && CLAUDE_FINISH[stopReason]) || "other",
    usage: { promptTokens: inputTokens, completionTokens: outputTokens },
  };
  if (modelId) finish.modelId = modelId;
  yield finish;
}

export async function claudeTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  const client = await claudeClient(apiKey);
  const message = await client.messages.create({
    model: "claude-3-haiku-20240307",
    max_tokens: 32,
    messages: [{ role: "user", content: KEY_TEST_PROMPT }],
  });
  const block = message.content.find((b) => b.type === "text");
  if (!block || block.type !== "text") throw new Error(NO_TEXT_FROM_CLAUDE);
  return block.text.toLowerCase().includes("hello");
}

// ---- the subscription, relayed by the back end ----------------------------------------------------------

interface OAuthMessage {
  role: string;
  content: string;
}

async function claudeOAuthRequest(model: string, maxTokens: number, system: string | null, messages: OAuthMessage[]) {
  const body = await invokeCommand("claude_oauth_request", { args: { model, maxTokens, system, messages } });
  let parsed: { content?: { type?: string; text?: string }[]; usage?: { input_tokens?: number; output_tokens?: number }; model?: string };
  try {
    parsed = JSON.parse(body);
  } catch (error) {
    throw new Error(`Unreadable answer from Claude: ${errorMessage(error)}`);
  }
  return { parsed, text: parsed.content?.find((c) => c?.type === "text")?.text };
}

export async function claudeOAuthGenerateText(model: string, request: GenerateRequest): Promise<TextResult> {
  const prompt = combinedPrompt(request) + (request.jsonResponse ? schemaInstruction(request.jsonResponse) : "");
  const { text } = await claudeOAuthRequest(model, 1024, request.system ?? null, [{ role: "user", content: prompt }]);
  if (text === undefined) throw new Error(NO_TEXT_FROM_CLAUDE);
  return { text, tokensUsed: tokensUsed(null, text) };
}

export async function* claudeOAuthStreamChat(model: string, input: ChatInput): AsyncGenerator<ChatEvent> {
  const system = input.messages.find((m) => m.role === "system")?.content ?? null;
  const messages = input.messages.filter((m) => m.role !== "system").map((m) => ({ role: m.role, content: m.content }));
  const { parsed, text } = await claudeOAuthRequest(model, input.maxTokens ?? 4096, system, messages);
  if (text) yield { type: "text-delta", text };
  const finish: ChatEvent = {
    type: "finish",
    finishReason: "stop",
    usage: { promptTokens: parsed.usage?.input_tokens ?? 0, completionTokens: parsed.usage?.output_tokens ?? 0 },
  };
  if (parsed.model) finish.modelId = parsed.model;
  yield finish;
}
