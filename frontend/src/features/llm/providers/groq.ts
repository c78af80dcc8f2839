// Groq chat: structured output with a JSON-object fallback, the rate-limit wait, streaming and the key test.
import type Groq from "groq-sdk";
import { getLogger } from "../../../bridge/logger";
import { endpoint } from "../../../bridge/endpoints";
import { combinedPrompt, errorStatus, openAiContentText, schemaInstruction, tokensUsed } from "./common";
import { errorMessage } from "../../../utils/common";
import { loadGroq } from "../../../utils/providerLibraries";
import { KEY_TEST_PROMPT, openAiClient, streamChatOf, type TextResult } from "./openaiStyle";
import type { ChatInput, GenerateRequest } from "./types";

const log = getLogger();

export const GROQ_MAX_RATE_LIMIT_WAIT_S = 30;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function groqClient(apiKey: string): Promise<Groq> {
  const { default: Client } = await loadGroq();
  // The library's own retries are off: the rate-limit rule below is the only repeat of a 429.
  return new Client({ apiKey: apiKey.trim(), baseURL: endpoint("groq"), dangerouslyAllowBrowser: true, maxRetries: 0 });
}

/** The wait a 429 asks for, in seconds: the retry-after header, else "try again in 1m5s" / "2.5s" in the text. */
export function rateLimitWaitSeconds(error: unknown): number | null {
  const headers = (error as { headers?: unknown } | null)?.headers;
  let header: string | null | undefined;
  if (headers instanceof Headers) header = headers.get("retry-after");
  else if (headers && typeof headers === "object") header = (headers as Record<string, string>)["retry-after"];
  const fromHeader = header != null ? Number(header) : NaN;
  if (Number.isFinite(fromHeader) && fromHeader > 0) return fromHeader;
  const m = /try again in (?:(\d+(?:\.\d+)?)m)?(\d+(?:\.\d+)?)s/i.exec(errorMessage(error));
  if (!m) return null;
  return (m[1] ? Number(m[1]) * 60 : 0) + Number(m[2]);
}

const STRUCTURED_OUTPUT_REFUSAL = /json_schema|response_format|not supported|structured output/i;

async function askOnce(apiKey: string, model: string, request: GenerateRequest): Promise<TextResult> {
  const client = await groqClient(apiKey);
  const prompt = combinedPrompt(request);
  const messages: Groq.Chat.ChatCompletionMessageParam[] = [];
  if (request.system) messages.push({ role: "system", content: request.system });
  messages.push({ role: "user", content: [{ type: "text", text: prompt }] });
  const base = { model, temperature: 0, top_p: 1, max_completion_tokens: request.jsonResponse ? 2048 : 8192 };

  let completion: Groq.Chat.ChatCompletion;
  const json = request.jsonResponse;
  if (!json) {
    completion = await client.chat.completions.create({ ...base, messages });
  } else {
    try {
      completion = await client.chat.completions.create({
        ...base,
        messages,
        response_format: { type: "json_schema", json_schema: { name: json.name, description: json.description, schema: json.schema } },
      } as never);
    } catch (error) {
      if (errorStatus(error) !== 400 && !STRUCTURED_OUTPUT_REFUSAL.test(errorMessage(error))) throw error;
      const fallback = messages.slice(0, -1);
      fallback.push({ role: "user", content: [{ type: "text", text: prompt + schemaInstruction(json) }] });
      completion = await client.chat.completions.create({ ...base, messages: fallback, response_format: { type: "json_object" } });
    }
  }
  log.verbose("groq llm usage:", completion.usage);
  if (!completion.choices?.length) throw new Error("No response from Groq");
  const text = openAiContentText(completion.choices[0].message?.content);
  if (!text) throw new Error("Content is empty");
  return { text, tokensUsed: tokensUsed(completion.usage?.total_tokens, text) };
}

export async function groqGenerateTextResponse(settings: { apiKey: string; model: string }, request: GenerateRequest): Promise<TextResult> {
  let lastError: unknown;
  for (let attempt = 0; attempt < 3; attempt++) {
    try {
      return await askOnce(settings.apiKey, settings.model, request);
    } catch (error) {
      if (errorStatus(error) === 429) {
        const wait = rateLimitWaitSeconds(error);
        if (wait === null || wait <= 0 || wait > GROQ_MAX_RATE_LIMIT_WAIT_S) throw error;
        const ms = Math.ceil((wait + 0.5) * 1000);
        log.warning(`[Groq 429] sleeping ${ms}ms (server said ${wait}s) then retrying once`);
        await sleep(ms);
        return askOnce(settings.apiKey, settings.model, request);
      }
      lastError = error;
      if (attempt < 2) await sleep(200);
    }
  }
  throw lastError;
}

export const groqStreamChat = (settings: { apiKey: string; model: string }, input: ChatInput) =>
  streamChatOf(() => openAiClient({ apiKey: settings.apiKey, baseURL: `${endpoint("groq")}/openai/v1` }), settings.model, input);

export async function groqTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  const client = await groqClient(apiKey);
  const completion = await client.chat.completions.create({
    model: "meta-llama/llama-4-scout-17b-16e-instruct",
    messages: [{ role: "user", content: KEY_TEST_PROMPT }],
    temperature: 0,
    max_completion_tokens: 32,
    top_p: 1,
  });
  if (!completion.choices?.length) throw new Error("No response from Groq");
  const text = openAiContentText(completion.choices[0].message?.content);
  if (!text) throw new Error("Response content is empty");
  return text.toLowerCase().includes("hello");
}
