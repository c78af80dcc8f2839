// HTTP requests made by the shell's HTTP plugin, for servers the page's own fetch cannot reach (the local
// transcription server, Ollama and other servers on this machine or the user's network).
import { byteList } from "./byteList";
import { invokeCommand } from "./ipc";

export interface ShellFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
  /**
   * Called once the request is in the shell's hands (its send asked for), before any answer: what the caller
   * starts beside a request waits for this, so it does not stand in the shell's queue ahead of the request.
   */
  onSent?: () => void;
  /**
   * The caller reads the body later, if at all (an upload that only needs the status): its first piece is
   * not asked for beside the send.
   */
  bodyLater?: boolean;
}

export interface ShellResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  readonly ok: boolean;
  readonly body: ReadableStream<Uint8Array> | null;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export const REQUEST_CANCELLED = "Request cancelled";

const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED);
}

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][] | Record<string, string>;
  rid: number;
}

export async function shellFetch(input: string | URL, init: ShellFetchInit = {}): Promise<ShellResponse> {
  const { signal, maxRedirections, connectTimeout, proxy, danger, onSent, bodyLater, ...rest } = init;
  if (signal?.aborted) throw cancelled();

  const request = new Request(input, { method: rest.method, headers: rest.headers, body: rest.body ?? null });
  const headers: [string, string][] = [];
  const given = new Headers(rest.headers);
  given.forEach((value, name) => headers.push([name, String(value)]));
  request.headers.forEach((value, name) => {
    if (!given.has(name)) headers.push([name, String(value)]);
  });
  const bytes = new Uint8Array(await request.arrayBuffer());
  // The plugin takes a body as the list of its byte values.
  const data = bytes.length > 0 ? byteList(bytes) : null;

  if (signal?.aborted) throw cancelled();

  const rid = await invokeCommand("plugin:http|fetch", {
    clientConfig: {
      method: request.method,
      url: request.url,
      headers,
      data,
      maxRedirections,
      connectTimeout,
      proxy,
      danger,
    },
  });
  const cancelRequest = () => {
    invokeCommand("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  };
  if (signal?.aborted) {
    cancelRequest();
    throw cancelled();
  }
  signal?.addEventListener("abort", cancelRequest, { once: true });

  let answer: FetchSendAnswer;
  // The shell keeps reads of the request's body until the body is there: the first two, asked for beside
  // the send, bring a short body and its end right after the head rather than one round trip of the page
  // after it.
  let readsAhead: BodyRead[] = [];
  try {
    const sent = invokeCommand("plugin:http|fetch_send", { rid });
    if (!bodyLater) readsAhead = [readBody(rid), readBody(rid)];
    for (const ahead of readsAhead) ahead.catch(() => undefined);
    onSent?.();
    answer = await sent;
  } finally {
    signal?.removeEventListener("abort", cancelRequest);
  }
  const responseId = answer.rid;
  // Only reads of the response's own id are its body's.
  if (responseId !== rid) readsAhead = [];
  const body = NO_BODY_STATUSES.has(answer.status) ? null : bodyStream(responseId, signal ?? null, readsAhead);
  return makeResponse(answer, body);
}

type BodyRead = Promise<number[] | Uint8Array>;

const readBody = (rid: number): BodyRead => invokeCommand("plugin:http|fetch_read_body", { rid });

// Read on demand, with one read waiting beside the one awaited at the start: the shell answers reads in the
// order they came, so the end of a body that came whole (a local server's short answer) needs no round trip of
// its own. The reads sent beside the request's send, when there are some, are those two. A longer body is
// read one piece at a time after that. What the reads still waiting answer once the stream has ended
// otherwise (an error, an abort, a cancel) is dropped.
function bodyStream(responseId: number, signal: AbortSignal | null, readsAhead: BodyRead[]): ReadableStream<Uint8Array> {
  const cancelBody = () => {
    invokeCommand("plugin:http|fetch_cancel_body", { rid: responseId }).catch(() => undefined);
  };
  const read = () => readBody(responseId);
  let started = false;
  let waiting: BodyRead[] = [...readsAhead];
  let onAbort: (() => void) | null = null;
  // The stream is over: the abort no longer concerns it, and what the waiting reads answer is dropped.
  const finish = () => {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
    for (const r of waiting) r.catch(() => undefined);
    waiting = [];
  };
  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        if (!signal) return;
        onAbort = () => {
          controller.error(cancelled());
          finish();
          cancelBody();
        };
        if (signal.aborted) onAbort();
        else signal.addEventListener("abort", onAbort, { once: true });
      },
      async pull(controller) {
        const next = waiting.shift() ?? read();
        if (!started && waiting.length === 0) waiting.push(read());
        started = true;
        let piece: number[] | Uint8Array;
        try {
          piece = await next;
        } catch (error) {
          finish();
          controller.error(error);
          cancelBody();
          return;
        }
        const chunk = piece instanceof Uint8Array ? piece : new Uint8Array(piece);
        if (chunk.length === 0 || chunk[chunk.length - 1] === 1) {
          finish();
          controller.close();
          return;
        }
        controller.enqueue(chunk.subarray(0, chunk.length - 1));
      },
      cancel() {
        finish();
        cancelBody();
      },
    },
    { highWaterMark: 0 },
  );
}

function makeResponse(answer: FetchSendAnswer, body: ReadableStream<Uint8Array> | null): ShellResponse {
  const headers = new Headers(answer.headers as HeadersInit);
  const readAll = async (): Promise<Uint8Array> => {
    if (!body) return new Uint8Array();
    const parts: Uint8Array[] = [];
    const reader = body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
    }
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  };
  return {
    status: answer.status,
    statusText: answer.statusText,
    url: answer.url,
    headers,
    ok: answer.status >= 200 && answer.status < 300,
    body,
    arrayBuffer: async () => {
      const bytes = await readAll();
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
    },
    text: async () => new TextDecoder().decode(await readAll()),
    json: async () => JSON.parse(new TextDecoder().decode(await readAll())) as unknown,
  };
}
