// The base of the fake outside services that the tests start: one Node HTTP server on 127.0.0.1 with a
// free port, answering browser preflights (CORS) for any origin, recording every request with its body, and
// optionally taking WebSocket connections on the same port. Each provider's fake is a file beside this one
// that passes its own handlers to `startFakeServer`.
//
// Servers never outlive a test: `stopAllFakeServers` closes every open one, its sockets and its stalled
// requests; `useFakeServers()` registers it after each test of the calling file.
import { createServer, type IncomingHttpHeaders, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo, Socket } from "node:net";
import { afterEach } from "vitest";
import { WebSocket, WebSocketServer, type RawData } from "ws";

export interface RecordedRequest {
  method: string;
  /** Path and query as sent ("/v1/listen?encoding=linear16"). */
  path: string;
  url: URL;
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** Milliseconds since the server started, by the clock the test runs on (fake timers included). */
  at: number;
  text(): string;
  json(): unknown;
}

export interface SocketMessage {
  data: Buffer;
  binary: boolean;
  text(): string;
  json(): unknown;
}

export interface RecordedSocket {
  path: string;
  url: URL;
  headers: IncomingHttpHeaders;
  /** The subprotocols the client offered, in order. */
  protocols: string[];
  messages: SocketMessage[];
  socket: WebSocket;
  closed: boolean;
  /** The close code the client or server ended with. */
  closeCode: number | null;
  sendJson(value: unknown): void;
}

export interface Reply {
  status?: number;
  headers?: Record<string, string>;
  /** An object or array is sent as JSON; a text or bytes as they are. */
  body?: unknown;
}

/**
 * Answers one request: a `Reply`, or nothing when the handler wrote the response itself. `STALL` (or a
 * promise that never settles) leaves the request unanswered until the server stops.
 */
export type HttpHandler = (request: RecordedRequest, response: ServerResponse) => Reply | void | Promise<Reply | void>;

/** Takes one accepted WebSocket; `onMessage` handlers go on `connection.socket`. */
export type SocketHandler = (connection: RecordedSocket, request: IncomingMessage) => void;

export interface FakeServerOptions {
  http?: HttpHandler;
  ws?: SocketHandler;
  /**
   * Decides a WebSocket upgrade: true accepts, a number refuses with that HTTP status. Default: accept.
   * Refused upgrades are recorded in `refusedSockets`.
   */
  acceptSocket?: (request: IncomingMessage, url: URL, protocols: string[]) => true | number;
  /** The subprotocol the server picks from the offered ones; default the first. */
  pickProtocol?: (protocols: string[]) => string | false;
}

export interface FakeServer {
  port: number;
  /** "http://127.0.0.1:" + port */
  origin: string;
  /** "ws://127.0.0.1:" + port */
  wsOrigin: string;
  requests: RecordedRequest[];
  sockets: RecordedSocket[];
  refusedSockets: { path: string; protocols: string[] }[];
  /** Requests to one path (the part before "?"), in arrival order. */
  requestsTo(pathname: string, method?: string): RecordedRequest[];
  stop(): Promise<void>;
}

/** A handler answer that never arrives. */
export const STALL: Promise<never> = new Promise<never>(() => undefined);

const open = new Set<FakeServer>();
// Taken before any test can install fake timers, so waiting on a fake server keeps real time.
const realSetTimeout = globalThis.setTimeout;

const CORS: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS",
  "Access-Control-Expose-Headers": "*",
  "Access-Control-Allow-Private-Network": "true",
  "Access-Control-Max-Age": "600",
};

function corsHeaders(request: IncomingMessage): Record<string, string> {
  const asked = request.headers["access-control-request-headers"];
  return { ...CORS, "Access-Control-Allow-Headers": typeof asked === "string" && asked ? asked : "*" };
}

export function sendReply(response: ServerResponse, reply: Reply): void {
  if (response.writableEnded) return;
  const headers: Record<string, string> = { ...(reply.headers ?? {}) };
  let body: string | Buffer = "";
  if (reply.body instanceof Uint8Array) body = Buffer.from(reply.body);
  else if (typeof reply.body === "string") body = reply.body;
  else if (reply.body !== undefined) {
    body = JSON.stringify(reply.body);
    headers["Content-Type"] ??= "application/json";
  }
  response.writeHead(reply.status ?? 200, headers);
  response.end(body);
}

function textOf(data: Buffer) {
  return data.toString("utf8");
}

function toBuffer(data: RawData): Buffer {
  if (Buffer.isBuffer(data)) return data;
  if (Array.isArray(data)) return Buffer.concat(data);
  return Buffer.from(data as ArrayBuffer);
}

export async function startFakeServer(options: FakeServerOptions = {}): Promise<FakeServer> {
  const started = Date.now();
  const requests: RecordedRequest[] = [];
  const sockets: RecordedSocket[] = [];
  const refusedSockets: { path: string; protocols: string[] }[] = [];
  const connections = new Set<Socket>();

  const server: Server = createServer((request, response) => {
    for (const [name, value] of Object.entries(corsHeaders(request))) response.setHeader(name, value);
    if (request.method === "OPTIONS" && request.headers["access-control-request-method"]) {
      response.writeHead(204);
      response.end();
      return;
    }
    const parts: Buffer[] = [];
    request.on("data", (part: Buffer) => parts.push(part));
    request.on("end", () => {
      const body = Buffer.concat(parts);
      const path = request.url ?? "/";
      const recorded: RecordedRequest = {
        method: request.method ?? "GET",
        path,
        url: new URL(path, "http://127.0.0.1"),
        headers: request.headers,
        body,
        at: Date.now() - started,
        text: () => textOf(body),
        json: () => JSON.parse(textOf(body)) as unknown,
      };
      requests.push(recorded);
      const handler = options.http ?? (() => ({ status: 404, body: { error: { code: "not_found", message: `no route ${path}` } } }));
      Promise.resolve()
        .then(() => handler(recorded, response))
        .then(
          (reply) => {
            if (reply) sendReply(response, reply);
          },
          (error: unknown) => sendReply(response, { status: 500, body: { error: { code: "fake_failed", message: String(error) } } }),
        );
    });
  });
  server.on("connection", (socket) => {
    connections.add(socket);
    socket.on("close", () => connections.delete(socket));
  });

  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (offered) => {
      const list = [...offered];
      if (options.pickProtocol) return options.pickProtocol(list);
      return list[0] ?? false;
    },
  });
  server.on("upgrade", (request: IncomingMessage, socket: Socket, head: Buffer) => {
    const path = request.url ?? "/";
    const url = new URL(path, "http://127.0.0.1");
    const header = request.headers["sec-websocket-protocol"];
    const protocols = typeof header === "string" ? header.split(",").map((p) => p.trim()).filter(Boolean) : [];
    const verdict = options.ws ? (options.acceptSocket?.(request, url, protocols) ?? true) : 404;
    if (verdict !== true) {
      refusedSockets.push({ path, protocols });
      socket.end(`HTTP/1.1 ${verdict} Refused\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(request, socket, head, (ws) => {
      const connection: RecordedSocket = {
        path,
        url,
        headers: request.headers,
        protocols,
        messages: [],
        socket: ws,
        closed: false,
        closeCode: null,
        sendJson: (value) => ws.send(JSON.stringify(value)),
      };
      sockets.push(connection);
      ws.on("message", (data, binary) => {
        const bytes = toBuffer(data);
        connection.messages.push({ data: bytes, binary, text: () => textOf(bytes), json: () => JSON.parse(textOf(bytes)) as unknown });
      });
      ws.on("close", (code) => {
        connection.closed = true;
        connection.closeCode = code;
      });
      options.ws?.(connection, request);
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const port = (server.address() as AddressInfo).port;

  let stopping: Promise<void> | null = null;
  const fake: FakeServer = {
    port,
    origin: `http://127.0.0.1:${port}`,
    wsOrigin: `ws://127.0.0.1:${port}`,
    requests,
    sockets,
    refusedSockets,
    requestsTo: (pathname, method) =>
      requests.filter((r) => r.url.pathname === pathname && (method === undefined || r.method === method)),
    stop() {
      stopping ??= new Promise<void>((resolve) => {
        open.delete(fake);
        for (const client of wss.clients) client.terminate();
        wss.close();
        server.close(() => resolve());
        // Stalled requests and kept-alive connections would hold the close back.
        server.closeAllConnections();
        for (const socket of connections) socket.destroy();
      });
      return stopping;
    },
  };
  open.add(fake);
  return fake;
}

/** Stops every fake server still open. */
export async function stopAllFakeServers(): Promise<void> {
  await Promise.all([...open].map((server) => server.stop()));
}

/** Registers `stopAllFakeServers` after each test of the calling file. */
export function useFakeServers(): void {
  afterEach(async () => {
    await stopAllFakeServers();
  });
}

/** Polls `condition` every 10 ms of real time (also under fake timers) until it holds, failing after `timeoutMs`. */
export async function waitUntil(condition: () => boolean, what = "condition", timeoutMs = 10_000): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  while (!condition()) {
    if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => realSetTimeout(resolve, 10));
  }
}
