// Rules shared by the provider clients: the combined prompt, the schema instruction, reading an
// OpenAI-style answer, the token count and the three-attempt retry.
import { shellFetch } from "../../../bridge/shellFetch";
import { retryAsync } from "../../../utils/common";
import type { FetchLike, GenerateRequest, JsonResponseSpec } from "./types";

export const combinedPrompt = (request: GenerateRequest) => (request.promptPrefix ?? "") + request.prompt;

export const schemaInstruction = (json: JsonResponseSpec) =>
  `\n\nRespond with valid JSON matching this schema: ${JSON.stringify(json.schema)}`;

/** A text content as it is; a list of parts joined from its text parts and trimmed. */
export function openAiContentText(content: unknown): string {
  if (typeof content === "string") return content;
  if (Array.isArray(content)) {
    return content
      .map((part) => (part && typeof part === "object" && typeof (part as { text?: unknown }).text === "string" ? (part as { text: string }).text : ""))
      .join("")
      .trim();
  }
  return "";
}

export function wordCount(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

export const tokensUsed = (total: number | null | undefined, text: string) =>
  typeof total === "number" && total > 0 ? total : wordCount(text);

/** Three attempts in all, 20 ms apart; the last failure is passed on. */
export const withRetries = <T>(operation: () => Promise<T>) => retryAsync(operation, 3, 20);

/** The HTTP status a client library put on its error, when it did. */
export function errorStatus(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

/**
 * The shell's HTTP plugin as a fetch function, so the client libraries can reach servers on this machine or
 * the user's network that the page's own fetch cannot.
 */
export const shellFetchAsFetch: FetchLike = async (input, init = {}) => {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input);
  const method = init.method ?? request?.method ?? "GET";
  const headers = new Headers(request?.headers);
  new Headers(init.headers).forEach((value, name) => headers.set(name, value));
  let body: BodyInit | null = init.body ?? null;
  if (body === null && request && method !== "GET" && method !== "HEAD") body = await request.arrayBuffer();
  const answer = await shellFetch(url, { method, headers, body, signal: init.signal ?? request?.signal ?? null });
  const nullBody = [101, 103, 204, 205, 304].includes(answer.status);
  return new Response(nullBody ? null : answer.body, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
};
