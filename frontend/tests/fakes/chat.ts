// Fake language-model services on the kit's server: OpenAI-style chat completions (also Groq's, DeepSeek's,
// Azure's and OpenRouter's paths), Anthropic messages with server-sent events, and Gemini's
// generate-content calls. Each fake takes a script of replies, used one per request in order (the last one
// repeats), and records every request body so prompts can be compared byte for byte.
import type { ServerResponse } from "node:http";
import { STALL, startFakeServer, type FakeServer, type RecordedRequest } from "./server";

const realSetTimeout = globalThis.setTimeout;
const pause = (ms: number) => new Promise((resolve) => realSetTimeout(resolve, ms));

export type ChatReply =
  /** A JSON answer, after `delayMs` of real time. */
  | { json: unknown; status?: number; headers?: Record<string, string>; delayMs?: number }
  /** Server-sent events: each item is sent as one "data:" line (objects as JSON), `gapMs` apart. */
  | { sse: (unknown | { event: string; data: unknown })[]; done?: boolean; gapMs?: number; delayMs?: number }
  /** No answer until the server stops. */
  | "stall";

export type ChatScript = ChatReply[] | ((request: RecordedRequest, index: number) => ChatReply);

export interface FakeChatServer extends FakeServer {
  /** Bodies of the requests the script answered, in order. */
  bodies(): Record<string, unknown>[];
}

async function writeSse(response: ServerResponse, reply: Extract<ChatReply, { sse: unknown }>) {
  response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  for (const item of reply.sse) {
    if (response.destroyed) return;
    if (item && typeof item === "object" && "event" in item && "data" in item) {
      const { event, data } = item as { event: string; data: unknown };
      response.write(`event: ${event}\ndata: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`);
    } else {
      response.write(`data: ${typeof item === "string" ? item : JSON.stringify(item)}\n\n`);
    }
    if (reply.gapMs) await pause(reply.gapMs);
  }
  if (reply.done !== false) response.write("data: [DONE]\n\n");
  response.end();
}

/** A chat server answering every POST whose path matches `route` from the script. */
export async function startChatServer(script: ChatScript, route: RegExp = /./): Promise<FakeChatServer> {
  let answered = 0;
  const picked: RecordedRequest[] = [];
  const server = await startFakeServer({
    http: async (request, response) => {
      if (!route.test(request.url.pathname)) return { status: 404, body: { error: { message: `no route ${request.path}` } } };
      picked.push(request);
      const index = answered++;
      const reply = typeof script === "function" ? script(request, index) : script[Math.min(index, script.length - 1)];
      if (reply === "stall") return STALL;
      if (reply.delayMs) await pause(reply.delayMs);
      if ("sse" in reply) return writeSse(response, reply);
      return { status: reply.status ?? 200, headers: reply.headers, body: reply.json };
    },
  });
  return Object.assign(server, { bodies: () => picked.map((r) => r.json() as Record<string, unknown>) });
}

// ---- OpenAI-style answers --------------------------------------------------------------------------------

export function completion(content: string | null, extra: { provider?: string; totalTokens?: number; model?: string } = {}) {
  const body: Record<string, unknown> = {
    id: "chatcmpl-fake",
    object: "chat.completion",
    created: 1,
    model: extra.model ?? "fake-model",
    choices: content === null ? [] : [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }],
    usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: extra.totalTokens ?? 15 },
  };
  if (extra.provider) body.provider = extra.provider;
  return { json: body } satisfies ChatReply;
}

/** A JSON envelope wrapped in a fenced block marked json, as chatty models answer. */
export const fencedEnvelope = (processedTranscription: unknown) =>
  completion("Here you go:\n```json\n" + JSON.stringify({ processedTranscription }) + "\n```");

export const openAiError = (status: number, message: string, headers?: Record<string, string>): Extract<ChatReply, { json: unknown }> => ({
  status,
  headers,
  json: { error: { message, type: "invalid_request_error", code: null } },
});

const chunk = (delta: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  id: "chatcmpl-fake",
  object: "chat.completion.chunk",
  created: 1,
  model: "fake-model",
  choices: [{ index: 0, delta, finish_reason: null }],
  ...extra,
});

/** A streamed answer: text deltas, then tool-call deltas, then the finish reason and the usage. */
export function openAiStream(
  texts: string[],
  options: { toolDeltas?: Record<string, unknown>[]; finish?: string; provider?: string; gapMs?: number } = {},
): ChatReply {
  const events: unknown[] = texts.map((text) => chunk({ content: text }, options.provider ? { provider: options.provider } : {}));
  for (const delta of options.toolDeltas ?? []) events.push(chunk({ tool_calls: [delta] }));
  events.push({ ...chunk({}), choices: [{ index: 0, delta: {}, finish_reason: options.finish ?? "stop" }] });
  events.push({ ...chunk({}), choices: [], usage: { prompt_tokens: 7, completion_tokens: 3, total_tokens: 10 } });
  return { sse: events, gapMs: options.gapMs };
}

// ---- Anthropic -------------------------------------------------------------------------------------------

export function anthropicStream(
  text: string,
  options: { toolUses?: { id: string; name: string; json: string[] }[]; stopReason?: string; usage?: Record<string, number> } = {},
): ChatReply {
  const usage = { input_tokens: 12, output_tokens: 0, ...(options.usage ?? {}) };
  const events: { event: string; data: unknown }[] = [
    {
      event: "message_start",
      data: { type: "message_start", message: { id: "msg_fake", type: "message", role: "assistant", model: "claude-fake", content: [], stop_reason: null, stop_sequence: null, usage } },
    },
  ];
  let index = 0;
  if (text) {
    events.push({ event: "content_block_start", data: { type: "content_block_start", index, content_block: { type: "text", text: "" } } });
    for (const piece of text.match(/.{1,4}/gs) ?? []) {
      events.push({ event: "content_block_delta", data: { type: "content_block_delta", index, delta: { type: "text_delta", text: piece } } });
    }
    events.push({ event: "content_block_stop", data: { type: "content_block_stop", index } });
    index++;
  }
  for (const tool of options.toolUses ?? []) {
    events.push({ event: "content_block_start", data: { type: "content_block_start", index, content_block: { type: "tool_use", id: tool.id, name: tool.name, input: {} } } });
    for (const part of tool.json) {
      events.push({ event: "content_block_delta", data: { type: "content_block_delta", index, delta: { type: "input_json_delta", partial_json: part } } });
    }
    events.push({ event: "content_block_stop", data: { type: "content_block_stop", index } });
    index++;
  }
  events.push({ event: "message_delta", data: { type: "message_delta", delta: { stop_reason: options.stopReason ?? "end_turn", stop_sequence: null }, usage: { output_tokens: 9 } } });
  events.push({ event: "message_stop", data: { type: "message_stop" } });
  return { sse: events, done: false };
}

// ---- Gemini ----------------------------------------------------------------------------------------------

export function geminiAnswer(parts: Record<string, unknown>[], finishReason = "STOP") {
  const candidate: Record<string, unknown> = { content: { role: "model", parts }, index: 0 };
  if (finishReason) candidate.finishReason = finishReason;
  return {
    candidates: [candidate],
    usageMetadata: { promptTokenCount: 11, candidatesTokenCount: 4, totalTokenCount: 15 },
    modelVersion: "gemini-fake",
  };
}

/** Streamed generate-content: one event per item. */
export const geminiStream = (chunks: Record<string, unknown>[][], finishReason = "STOP"): ChatReply => ({
  sse: chunks.map((parts, i) => geminiAnswer(parts, i === chunks.length - 1 ? finishReason : "")),
  done: false,
});
