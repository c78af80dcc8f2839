import { describe, expect, it } from "vitest";
import { emitToWindow, invokeCommand, listenEvent } from "./ipc";
import { fails } from "../test/fakeIpc";
import { freshWindow } from "../test/harness";

describe("commands", () => {
  it("sends JSON arguments, and raw bytes with their headers", async () => {
    const { ipc } = freshWindow({ answers: { transcription_list: [], store_transcription_audio_pcm16: { filePath: "/a.wav", durationMs: 1 } } });
    await invokeCommand("transcription_list", { limit: 5, offset: 0 });
    await invokeCommand("store_transcription_audio_pcm16", new Int16Array([1, -1]), {
      headers: { "x-transcription-id": "t1", "x-sample-rate": "16000" },
    });
    expect(ipc.calls[0]).toMatchObject({
      command: "transcription_list",
      body: '{"limit":5,"offset":0}',
      headers: { "Content-Type": "application/json" },
    });
    expect(ipc.calls[1]).toMatchObject({
      command: "store_transcription_audio_pcm16",
      body: [1, 0, 255, 255],
      headers: { "Content-Type": "application/octet-stream", "x-transcription-id": "t1", "x-sample-rate": "16000" },
    });
  });

  it("rejects with the command's error text", async () => {
    freshWindow({ answers: { api_key_update: fails("API key not found after update") } });
    await expect(invokeCommand("api_key_update", { request: { id: "x" } })).rejects.toBe("API key not found after update");
  });

  it("rejects when the page runs without the shell", async () => {
    freshWindow();
    delete window.__QORDA_IPC__;
    await expect(invokeCommand("user_get_one")).rejects.toMatch(/not available/);
  });
});

describe("events", () => {
  it("listens with a callback id, hands the handler the payload, and unlistens by event id", async () => {
    const { ipc } = freshWindow();
    const got: unknown[] = [];
    const stop = await listenEvent("keys_held", (p) => got.push(p));
    const listen = ipc.callsOf("plugin:event|listen")[0].args as { event: string; target: unknown; handler: number };
    expect(listen).toEqual({ event: "keys_held", target: { kind: "Any" }, handler: expect.any(Number) });
    ipc.emit("keys_held", { keys: ["KeyA"] });
    expect(got).toEqual([{ keys: ["KeyA"] }]);
    const { eventId } = ipc.listeners[0];
    stop();
    expect(ipc.callsOf("plugin:event|unlisten")[0].args).toEqual({ event: "keys_held", eventId });
    expect(ipc.listeners).toEqual([]);
    ipc.emit("keys_held", { keys: [] });
    expect(got).toHaveLength(1);
  });

  it("addresses a window by its label", async () => {
    const { ipc } = freshWindow();
    await emitToWindow("toast-overlay", "toast", { toast: { title: "x" } });
    expect(ipc.callsOf("plugin:event|emit_to")[0].args).toEqual({
      target: { kind: "AnyLabel", label: "toast-overlay" },
      event: "toast",
      payload: { toast: { title: "x" } },
    });
  });
});
