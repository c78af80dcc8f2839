// OpenRouter: each post-processing or translation request runs as a hedged race. The request leaves at once
// on the page's own connection; when no answer has come after a delay that grows with the expected answer,
// it is sent again through the back end's relay (its kept connection, then a fresh one), preferring other
// hosts. The first answer wins and the others are aborted. Reasoning is switched off unless the key asks
// for it, with a fall-back for models that insist on it. Also the model and host lists and the key test.
import type OpenAI from "openai";
import { invokeCommand } from "../../../bridge/ipc";
import { endpoint } from "../../../bridge/endpoints";
import { errorStatus, openAiContentText, tokensUsed, withRetries } from "./common";
import { errorMessage } from "../../../utils/common";
import { KEY_TEST_PROMPT, openAiClient, streamChatOf } from "./openaiStyle";
import type { ChatInput, FetchLike, JsonResponseSpec } from "./types";

export const OPENROUTER_APP_NAME = "Rarova";
/** The product's web address sent as HTTP-Referer; a setting with no built-in value. */
export const OPENROUTER_APP_URL: string = (import.meta.env?.VITE_QORDA_APP_URL as string | undefined) ?? "";
export const OPENROUTER_DEFAULT_MODEL = "openai/gpt-4o-mini";
export const OPENROUTER_HEDGE_PROVIDER_ORDER = ["parasail", "coreweave", "deepseek", "morph"] as const;

export const openrouterBaseUrl = () => `${endpoint("openrouter")}/api/v1`;

export function openrouterHeaders(): Record<string, string> {
  const headers: Record<string, string> = { "X-Title": OPENROUTER_APP_NAME };
  if (OPENROUTER_APP_URL) headers["HTTP-Referer"] = OPENROUTER_APP_URL;
  return headers;
}

/** Models OpenRouter refused to run with reasoning off; kept until the page reloads. */
const modelsRequiringReasoning = new Set<string>();

export function forgetModelsRequiringReasoningForTests(): void {
  modelsRequiringReasoning.clear();
}

export const openrouterHedgeDeadlineMs = (characters: number) => Math.min(5000, Math.max(2000, 2000 + 2 * characters));
export function openrouterHedgeScheduleMs(characters: number): number[] {
  const d = openrouterHedgeDeadlineMs(characters);
  return [d, Math.round(2.5 * d)];
}

export type ProviderRouting = Record<string, unknown>;

/** The routing of the repeats: the key's hosts ignored, the hedge hosts preferred, fall-backs allowed. */
export function hedgeRouting(keyRouting: ProviderRouting | null | undefined, order: readonly string[] = OPENROUTER_HEDGE_PROVIDER_ORDER): ProviderRouting | null {
  if (!keyRouting) return null;
  const named: string[] = [];
  for (const field of ["ignore", "order", "only"]) {
    const hosts = keyRouting[field];
    if (Array.isArray(hosts)) for (const h of hosts) if (typeof h === "string" && !named.includes(h)) named.push(h);
  }
  const routing: ProviderRouting = {};
  for (const [key, value] of Object.entries(keyRouting)) if (!["ignore", "order", "only"].includes(key)) routing[key] = value;
  if (named.length > 0) routing.ignore = named;
  const preferred = order.filter((h) => !named.includes(h));
  if (preferred.length > 0) {
    routing.order = preferred;
    routing.allow_fallbacks = true;
  }
  return Object.keys(routing).length > 0 ? routing : null;
}

export interface RaceAnswer {
  text: string;
  tokensUsed: number;
  servedBy: string | null;
  viaHedge: boolean;
  servedInMs: number;
}

export interface OpenRouterRequest {
  apiKey: string;
  model?: string;
  system?: string;
  prompt: string;
  jsonResponse?: JsonResponseSpec;
  providerRouting?: ProviderRouting | null;
  reasoningEnabled?: boolean;
  streamingEnabled?: boolean;
  customFetch?: FetchLike;
  hedgeFetch?: FetchLike | FetchLike[];
  hedgeProviderOrder?: readonly string[];
  hedgeAfterMs?: number | number[];
  onHedge?: (delayMs: number) => void;
  onHedgeSettled?: (outcome: { ok: boolean; durationMs: number; servedBy?: string | null; error?: string }) => void;
}

type ReasoningOption = Record<string, unknown> | undefined;

function isReasoningRefusal(error: unknown): boolean {
  if (errorStatus(error) !== 400) return false;
  const body = (error as { error?: { message?: unknown } } | null)?.error;
  const message = typeof body?.message === "string" ? body.message : errorMessage(error);
  return message.toLowerCase().includes("reasoning is mandatory");
}

function requestBody(request: OpenRouterRequest, model: string, provider: ProviderRouting | null, reasoning: ReasoningOption) {
  const messages: OpenAI.Chat.ChatCompletionMessageParam[] = [];
  if (request.system) messages.push({ role: "system", content: request.system });
  messages.push({ role: "user", content: request.prompt });
  const body: Record<string, unknown> = { messages, model, temperature: 1, max_tokens: 1024, top_p: 1 };
  const json = request.jsonResponse;
  if (json) body.response_format = { type: "json_schema", json_schema: { name: json.name, description: json.description, schema: json.schema, strict: true } };
  if (provider) body.provider = provider;
  if (reasoning) body.reasoning = reasoning;
  return body;
}

async function oneRequest(
  request: OpenRouterRequest,
  body: Record<string, unknown>,
  fetch: FetchLike | undefined,
  signal: AbortSignal,
  onFirstChunk: () => void,
): Promise<{ text: string; tokensUsed: number; servedBy: string | null }> {
  const client = await openAiClient({ apiKey: request.apiKey, baseURL: openrouterBaseUrl(), fetch, defaultHeaders: openrouterHeaders() });
  if (!request.streamingEnabled) {
    const completion = (await client.chat.completions.create(body as never, { signal })) as OpenAI.Chat.ChatCompletion & { provider?: string };
    const text = openAiContentText(completion.choices?.[0]?.message?.content);
    if (!text) throw new Error("Content is empty");
    return { text, tokensUsed: tokensUsed(completion.usage?.total_tokens, text), servedBy: completion.provider ?? null };
  }
  const stream = (await client.chat.completions.create({ ...body, stream: true, stream_options: { include_usage: true } } as never, {
    signal,
  })) as unknown as AsyncIterable<OpenAI.Chat.ChatCompletionChunk & { provider?: string }>;
  let text = "";
  let total: number | undefined;
  let servedBy: string | null = null;
  let first = true;
  for await (const chunk of stream) {
    if (first) {
      first = false;
      onFirstChunk();
    }
    text += chunk.choices?.[0]?.delta?.content ?? "";
    if (chunk.usage?.total_tokens) total = chunk.usage.total_tokens;
    if (chunk.provider) servedBy = chunk.provider;
  }
  if (!text) throw new Error("Content is empty");
  return { text, tokensUsed: tokensUsed(total, text), servedBy };
}

function race(request: OpenRouterRequest, model: string, reasoning: ReasoningOption): Promise<RaceAnswer> {
  const hedgeFetches = request.hedgeFetch === undefined ? [] : Array.isArray(request.hedgeFetch) ? request.hedgeFetch : [request.hedgeFetch];
  const delays = request.hedgeAfterMs === undefined ? [2000] : Array.isArray(request.hedgeAfterMs) ? request.hedgeAfterMs : [request.hedgeAfterMs];
  const keyRouting = request.providerRouting ?? null;
  const repeatRouting = hedgeRouting(keyRouting, request.hedgeProviderOrder ?? OPENROUTER_HEDGE_PROVIDER_ORDER);
  const started = Date.now();

  return new Promise<RaceAnswer>((resolve, reject) => {
    const controllers: AbortController[] = [];
    const timers: ReturnType<typeof setTimeout>[] = [];
    // Failures by slot (0 = primary, then the repeats in order), so the first in that order is passed on.
    const failures: { slot: number; error: unknown }[] = [];
    let running = 0;
    let pendingTimers = 0;
    let settled = false;
    let primaryReceiving = false;

    const finish = () => {
      settled = true;
      for (const t of timers) clearTimeout(t);
      for (const c of controllers) c.abort();
    };
    const failIfDone = () => {
      if (settled || running > 0 || pendingTimers > 0) return;
      finish();
      failures.sort((a, b) => a.slot - b.slot);
      reject(failures[0]?.error ?? new Error("OpenRouter request failed"));
    };
    const launch = (slot: number, fetch: FetchLike | undefined, routing: ProviderRouting | null) => {
      const controller = new AbortController();
      controllers.push(controller);
      running += 1;
      const sentAt = Date.now();
      const body = requestBody(request, model, routing, reasoning);
      oneRequest(request, body, fetch, controller.signal, () => {
        if (slot === 0) primaryReceiving = true;
      }).then(
        (answer) => {
          running -= 1;
          const durationMs = Date.now() - sentAt;
          if (slot > 0) request.onHedgeSettled?.({ ok: true, durationMs, servedBy: answer.servedBy });
          if (settled) return;
          finish();
          resolve({ ...answer, viaHedge: slot > 0, servedInMs: slot === 0 ? Date.now() - started : durationMs });
        },
        (error) => {
          running -= 1;
          if (slot > 0 && !settled) request.onHedgeSettled?.({ ok: false, durationMs: Date.now() - sentAt, error: errorMessage(error) });
          failures.push({ slot, error });
          failIfDone();
        },
      );
    };

    launch(0, request.customFetch, keyRouting);
    if (hedgeFetches.length > 0) {
      delays.forEach((delay, i) => {
        pendingTimers += 1;
        timers.push(
          setTimeout(() => {
            pendingTimers -= 1;
            if (settled) return;
            if (request.streamingEnabled && primaryReceiving) {
              failures.push({ slot: i + 1, error: new Error("hedge not needed") });
              failIfDone();
              return;
            }
            request.onHedge?.(delay);
            launch(i + 1, hedgeFetches[Math.min(i, hedgeFetches.length - 1)], repeatRouting);
          }, delay),
        );
      });
    }
  });
}

export function openrouterGenerateTextResponse(request: OpenRouterRequest): Promise<RaceAnswer> {
  const model = request.model || OPENROUTER_DEFAULT_MODEL;
  return withRetries(async () => {
    const options: ReasoningOption[] = request.reasoningEnabled
      ? [undefined]
      : modelsRequiringReasoning.has(model)
        ? [{ effort: "minimal" }]
        : [{ enabled: false }, { effort: "minimal" }];
    for (let i = 0; ; i++) {
      try {
        return await race(request, model, options[i]);
      } catch (error) {
        if (i === options.length - 1 || !isReasoningRefusal(error)) throw error;
        modelsRequiringReasoning.add(model);
      }
    }
  });
}

export const openrouterStreamChat = (settings: { apiKey: string; model: string }, input: ChatInput) =>
  streamChatOf(
    () => openAiClient({ apiKey: settings.apiKey, baseURL: openrouterBaseUrl(), defaultHeaders: openrouterHeaders() }),
    settings.model,
    input,
  );

// ---- the relay -------------------------------------------------------------------------------------------

const abortError = () => new DOMException("The operation was aborted.", "AbortError");

/** A fetch over the back end's relay: its kept connection, or a fresh one. */
export function createHedgeFetch(fresh: boolean): FetchLike {
  return async (input, init = {}) => {
    const request = input instanceof Request ? input : null;
    const url = request ? request.url : input instanceof URL ? input.href : String(input);
    const headers: Record<string, string> = {};
    new Headers(init.headers ?? request?.headers).forEach((value, name) => {
      headers[name] = value;
    });
    const body = typeof init.body === "string" ? init.body : "";
    const signal = init.signal ?? request?.signal ?? null;
    if (signal?.aborted) throw abortError();
    const call = invokeCommand("hedge_post_json", { url, headers, body, fresh });
    const answer = signal
      ? await new Promise<{ status: number; body: string }>((resolve, reject) => {
          // The relayed request goes on in the back end; its outcome is ignored once aborted.
          const onAbort = () => reject(abortError());
          signal.addEventListener("abort", onAbort, { once: true });
          call.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
        })
      : await call;
    return new Response(answer.body, { status: answer.status, headers: { "content-type": "application/json" } });
  };
}

export const warmHedgeConnection = (url: string) => invokeCommand("hedge_warm_connection", { url });

// ---- models, hosts and the key test ----------------------------------------------------------------------

export async function openrouterFetchModels({ apiKey, customFetch }: { apiKey: string; customFetch?: FetchLike }): Promise<{ models: unknown[] }> {
  const response = await (customFetch ?? fetch)(`${openrouterBaseUrl()}/models`, {
    method: "GET",
    headers: { Authorization: `Bearer ${apiKey.trim()}`, ...openrouterHeaders() },
  });
  if (!response.ok) throw new Error(`Failed to fetch OpenRouter models: ${response.status} ${response.statusText}`);
  const data = ((await response.json()) as { data?: unknown[] }).data;
  return { models: Array.isArray(data) ? data : [] };
}

export async function openrouterFetchProviders({ customFetch }: { customFetch?: FetchLike } = {}): Promise<{ providers: unknown[] }> {
  const response = await (customFetch ?? fetch)(`${openrouterBaseUrl()}/providers`, { method: "GET", headers: openrouterHeaders() });
  if (!response.ok) throw new Error(`Failed to fetch OpenRouter providers: ${response.status} ${response.statusText}`);
  const data = ((await response.json()) as { data?: unknown[] }).data;
  return { providers: Array.isArray(data) ? data : [] };
}

export async function openrouterTestIntegration({ apiKey, customFetch }: { apiKey: string; customFetch?: FetchLike }): Promise<boolean> {
  const client = await openAiClient({ apiKey, baseURL: openrouterBaseUrl(), fetch: customFetch, defaultHeaders: openrouterHeaders() });
  const completion = await client.chat.completions.create({
    model: OPENROUTER_DEFAULT_MODEL,
    messages: [{ role: "user", content: KEY_TEST_PROMPT }],
    temperature: 0,
    max_tokens: 32,
  });
  if (!completion.choices?.length) throw new Error("No response from OpenRouter");
  return openAiContentText(completion.choices[0].message?.content).toLowerCase().includes("hello");
}

