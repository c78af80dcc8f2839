import { describe, expect, it } from "vitest";
import { shellFetch } from "./shellFetch";
import { freshWindow } from "../test/harness";

const SENT = { status: 200, statusText: "OK", url: "http://127.0.0.1:9000/health", headers: [["content-type", "application/json"]], rid: 42 };

describe("shellFetch", () => {
  it("fails with Request cancelled and calls nothing when the signal is already set", async () => {
    const { ipc } = freshWindow();
    const controller = new AbortController();
    controller.abort();
    await expect(shellFetch("http://127.0.0.1:9000/", { signal: controller.signal })).rejects.toThrow("Request cancelled");
    expect(ipc.calls).toEqual([]);
  });

  it("sends the request through the HTTP plugin and streams the body until the end marker", async () => {
    const bodies = [
      [...new TextEncoder().encode('{"status":'), 0],
      [...new TextEncoder().encode('"ok"}'), 0],
      [9, 9, 1],
    ];
    const { ipc } = freshWindow({
      answers: {
        "plugin:http|fetch": 7,
        "plugin:http|fetch_send": SENT,
        "plugin:http|fetch_read_body": () => bodies.shift(),
      },
    });
    // Told once the send is asked for, before its answer.
    const toldAfter: string[][] = [];
    const response = await shellFetch("http://127.0.0.1:9000/health", {
      method: "POST",
      headers: { Authorization: "Bearer t" },
      body: "hi",
      connectTimeout: 3000,
      onSent: () => toldAfter.push(ipc.calls.map((c) => c.command)),
    });
    expect(toldAfter).toEqual([["plugin:http|fetch", "plugin:http|fetch_send"]]);
    expect(ipc.callsOf("plugin:http|fetch")[0].args).toEqual({
      clientConfig: {
        method: "POST",
        url: "http://127.0.0.1:9000/health",
        headers: [
          ["authorization", "Bearer t"],
          ["content-type", "text/plain;charset=UTF-8"],
        ],
        data: [104, 105],
        connectTimeout: 3000,
      },
    });
    expect(ipc.callsOf("plugin:http|fetch_send")[0].args).toEqual({ rid: 7 });
    expect(response.status).toBe(200);
    expect(response.url).toBe(SENT.url);
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(await response.json()).toEqual({ status: "ok" });
    expect(ipc.callsOf("plugin:http|fetch_read_body").map((c) => c.args)).toEqual([{ rid: 42 }, { rid: 42 }, { rid: 42 }]);
  });

  it("reads the body only when it is read, with the next read sent beside the one awaited", async () => {
    const bodies = [[...new TextEncoder().encode('{"text":"go"}'), 0], [1]];
    const { ipc } = freshWindow({
      answers: { "plugin:http|fetch": 7, "plugin:http|fetch_send": SENT, "plugin:http|fetch_read_body": () => bodies.shift() },
    });
    const response = await shellFetch("http://127.0.0.1:9000/finalize", { method: "POST" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toEqual([]);

    // Both reads are out before the first answers: the end of a whole body needs no round trip of its own.
    ipc.delays["plugin:http|fetch_read_body"] = 30;
    const text = response.text();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toHaveLength(2);
    expect(await text).toBe('{"text":"go"}');
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toHaveLength(2);
  });

  it("gives a 204 answer no body and sends an empty body as null", async () => {
    const { ipc } = freshWindow({
      answers: { "plugin:http|fetch": 1, "plugin:http|fetch_send": { ...SENT, status: 204, statusText: "No Content" } },
    });
    const response = await shellFetch("http://127.0.0.1:9000/x");
    expect(response.body).toBeNull();
    expect((ipc.callsOf("plugin:http|fetch")[0].args as { clientConfig: { data: unknown; method: string } }).clientConfig).toMatchObject({ data: null, method: "GET" });
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toEqual([]);
  });

  it("cancels the body on a failed read and on an abort during the stream", async () => {
    const { ipc } = freshWindow({
      answers: {
        "plugin:http|fetch": 1,
        "plugin:http|fetch_send": SENT,
        "plugin:http|fetch_read_body": { __error: "connection reset" },
        "plugin:http|fetch_cancel_body": null,
        "plugin:http|fetch_cancel": null,
      },
    });
    const failed = await shellFetch("http://127.0.0.1:9000/x");
    await expect(failed.text()).rejects.toBe("connection reset");
    expect(ipc.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(1);

    const controller = new AbortController();
    ipc.answers["plugin:http|fetch_read_body"] = [1, 2, 0];
    const aborted = await shellFetch("http://127.0.0.1:9000/y", { signal: controller.signal });
    const reader = aborted.body!.getReader();
    await reader.read();
    controller.abort();
    await expect(reader.read()).rejects.toThrow("Request cancelled");
    expect(ipc.callsOf("plugin:http|fetch_cancel_body")).toHaveLength(2);
  });
});
