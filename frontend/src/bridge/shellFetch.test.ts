import { describe, expect, it } from "vitest";
import { shellFetch } from "./shellFetch";
import { freshWindow } from "../test/harness";

const SENT = { status: 200, statusText: "OK", url: "http://127.0.0.1:9000/health", headers: [["content-type", "application/json"]], rid: 7 };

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
    // Told once the send and the two reads beside it are asked for, before their answers.
    const toldAfter: string[][] = [];
    const response = await shellFetch("http://127.0.0.1:9000/health", {
      method: "POST",
      headers: { Authorization: "Bearer t" },
      body: "hi",
      connectTimeout: 3000,
      onSent: () => toldAfter.push(ipc.calls.map((c) => c.command)),
    });
    expect(toldAfter).toEqual([["plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_read_body"]]);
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
    expect(ipc.callsOf("plugin:http|fetch_read_body").map((c) => c.args)).toEqual([{ rid: 7 }, { rid: 7 }, { rid: 7 }]);
  });

  it("asks for the body's first piece and the next one beside the send, and for more only as the body is read", async () => {
    const bodies = [[...new TextEncoder().encode('{"text":'), 0], [...new TextEncoder().encode('"go"}'), 0], [1]];
    const { ipc } = freshWindow({
      answers: { "plugin:http|fetch": 7, "plugin:http|fetch_send": SENT, "plugin:http|fetch_read_body": () => bodies.shift() },
    });
    const response = await shellFetch("http://127.0.0.1:9000/finalize", { method: "POST" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ipc.callsOf("plugin:http|fetch_read_body").map((c) => c.args)).toEqual([{ rid: 7 }, { rid: 7 }]);

    // The two go first; then one read at a time, until the end.
    expect(await response.text()).toBe('{"text":"go"}');
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toHaveLength(3);
  });

  it("reads nothing beside the send of a body read later, nor by a request id the head does not answer with", async () => {
    const bodies = [[...new TextEncoder().encode("ok"), 0], [1]];
    const { ipc } = freshWindow({
      answers: { "plugin:http|fetch": 7, "plugin:http|fetch_send": SENT, "plugin:http|fetch_read_body": () => bodies.shift() },
    });
    const later = await shellFetch("http://127.0.0.1:9000/chunks", { method: "POST", body: "x", bodyLater: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toEqual([]);
    expect(await later.text()).toBe("ok");

    // A head that names another response: the reads sent beside the send are dropped, the body read by the head's id.
    bodies.push([...new TextEncoder().encode("mine"), 0], [1]);
    ipc.answers["plugin:http|fetch_read_body"] = (args: { rid: number }) => (args.rid === 42 ? bodies.shift() : [...new TextEncoder().encode("stray"), 0]);
    ipc.answers["plugin:http|fetch_send"] = { ...SENT, rid: 42 };
    const other = await shellFetch("http://127.0.0.1:9000/x");
    expect(await other.text()).toBe("mine");
    expect(ipc.callsOf("plugin:http|fetch_read_body").map((c) => c.args)).toEqual([{ rid: 7 }, { rid: 7 }, { rid: 7 }, { rid: 7 }, { rid: 42 }, { rid: 42 }]);
  });

  it("gives a 204 answer no body and sends an empty body as null", async () => {
    const { ipc } = freshWindow({
      answers: { "plugin:http|fetch": 1, "plugin:http|fetch_send": { ...SENT, status: 204, statusText: "No Content" } },
    });
    const response = await shellFetch("http://127.0.0.1:9000/x");
    expect(response.body).toBeNull();
    expect((ipc.callsOf("plugin:http|fetch")[0].args as { clientConfig: { data: unknown; method: string } }).clientConfig).toMatchObject({ data: null, method: "GET" });
    // Only the two reads sent beside the send, which the shell answers with the end.
    expect(ipc.callsOf("plugin:http|fetch_read_body")).toHaveLength(2);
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
