import { describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { STALL, startFakeServer, stopAllFakeServers, useFakeServers, waitUntil } from "./server";

useFakeServers();

describe("fake server kit", () => {
  it("answers preflights for any origin and records requests with their bodies", async () => {
    const server = await startFakeServer({ http: (r) => ({ status: 201, body: { got: r.text() } }) });
    const preflight = await fetch(`${server.origin}/v1/x`, {
      method: "OPTIONS",
      headers: { Origin: "http://127.0.0.1:1", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("*");
    expect(preflight.headers.get("access-control-allow-headers")).toBe("authorization,content-type");

    const answer = await fetch(`${server.origin}/v1/x?a=1`, { method: "POST", body: new Uint8Array([104, 105]) });
    expect(answer.status).toBe(201);
    expect(answer.headers.get("access-control-allow-origin")).toBe("*");
    expect(await answer.json()).toEqual({ got: "hi" });
    // The preflight is not a request of the page's own.
    expect(server.requests.map((r) => [r.method, r.path, [...r.body]])).toEqual([["POST", "/v1/x?a=1", [104, 105]]]);
    expect(server.requestsTo("/v1/x", "POST")).toHaveLength(1);
  });

  it("records sockets with their subprotocols and messages, and refuses upgrades when told", async () => {
    const server = await startFakeServer({
      ws: (c) => c.socket.on("message", () => c.sendJson({ n: c.messages.length })),
      acceptSocket: (_r, url) => (url.pathname === "/no" ? 401 : true),
    });
    const client = new WebSocket(`${server.wsOrigin}/v1/listen?x=1`, ["token", "KEY"]);
    await new Promise((resolve) => client.once("open", resolve));
    expect(client.protocol).toBe("token");
    const reply = new Promise<string>((resolve) => client.once("message", (d) => resolve(String(d))));
    client.send(Buffer.from([1, 2]));
    expect(await reply).toBe('{"n":1}');
    client.send("text");
    await waitUntil(() => server.sockets[0].messages.length === 2, "two messages");
    expect(server.sockets[0].protocols).toEqual(["token", "KEY"]);
    expect(server.sockets[0].messages.map((m) => m.binary)).toEqual([true, false]);

    const refused = new WebSocket(`${server.wsOrigin}/no`);
    const error = await new Promise<Error>((resolve) => refused.once("error", resolve));
    expect(error.message).toBe("Unexpected server response: 401");
    expect(server.refusedSockets).toEqual([{ path: "/no", protocols: [] }]);
    client.close();
  });

  it("stops with requests left unanswered and sockets open, and the port is free afterwards", async () => {
    const server = await startFakeServer({ http: () => STALL, ws: () => undefined });
    const stalled = fetch(`${server.origin}/stall`).then(
      () => "answered",
      () => "failed",
    );
    const client = new WebSocket(`${server.wsOrigin}/`);
    const closed = new Promise((resolve) => client.once("close", resolve));
    await waitUntil(() => server.requests.length === 1 && server.sockets.length === 1, "request and socket");
    await stopAllFakeServers();
    expect(await stalled).toBe("failed");
    await closed;
    await expect(fetch(`${server.origin}/`)).rejects.toThrow();
  });
});
