// The provider clients as the page runs them: a bundle built from their modules, loaded in headless Chromium,
// sends real cross-origin requests to the fake services (so the preflights and the streamed answers go
// through the browser's own fetch).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import type { Page } from "playwright-core";
import { installFakeIpc } from "../../src/test/fakeIpc";
import { startRig, startStaticServer, type Rig } from "./harness";
import { anthropicStream, completion, fencedEnvelope, geminiAnswer, openAiStream, startChatServer } from "../fakes/chat";
import { stopAllFakeServers } from "../fakes/server";

let rig: Rig;
let out: string;
let entry: { server: import("node:http").Server; origin: string };

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), "qorda-llm-entry-"));
  await build({
    root: resolve(__dirname, "llm-entry"),
    base: "/",
    logLevel: "warn",
    configFile: false,
    build: { outDir: out, emptyOutDir: true, modulePreload: false },
  });
  rig = await startRig();
  entry = await startStaticServer(out);
  // Only this machine: the entry page and the fake services on 127.0.0.1.
  await rig.context.unrouteAll();
  await rig.context.route(/.*/, (route) => (route.request().url().startsWith("http://127.0.0.1:") ? route.continue() : route.abort()));
}, 120_000);

afterAll(async () => {
  await stopAllFakeServers();
  await rig?.close();
  if (entry) {
    entry.server.closeAllConnections();
    await new Promise((done) => entry.server.close(done));
  }
  if (out) rmSync(out, { recursive: true, force: true });
});

async function openEntry(endpoints: Record<string, string>): Promise<Page> {
  const page = await rig.context.newPage();
  const fake = { windowLabel: "main", endpoints, answers: { "plugin:log|log": null } };
  await page.addInitScript({ content: `(${installFakeIpc.toString()})(window, ${JSON.stringify(fake)});` });
  await page.goto(`${entry.origin}/index.html`);
  await expect.poll(() => page.title()).toBe("ready");
  return page;
}

describe("provider clients in the browser", () => {
  it("OpenAI: a cross-origin request answered with a fenced envelope, and a streamed chat", async () => {
    const server = await startChatServer([fencedEnvelope("Hello there."), openAiStream(["Hel", "lo"])], /\/v1\/chat\/completions$/);
    const page = await openEntry({ openai: server.origin });
    const result = await page.evaluate(() => (window as unknown as { llm: { run(p: string, m: string): Promise<unknown> } }).llm.run("openai", "gpt-4o-mini"));
    expect(result).toMatchObject({ ok: true, answer: { metadata: { inferenceDevice: "API • OpenAI" } } });
    expect((result as { answer: { text: string } }).answer.text).toContain('"processedTranscription":"Hello there."');
    const body = server.bodies()[0] as { messages: { content: unknown }[] };
    expect(body.messages[1].content).toEqual([{ type: "text", text: "PREFIX SUFFIX" }]);
    expect(server.requests.find((r) => r.method === "POST")!.headers.origin).toBe(entry.origin);
    const chat = await page.evaluate(() => (window as unknown as { llm: { chat(p: string, m: string): Promise<unknown> } }).llm.chat("openai", "gpt-4o-mini"));
    expect(chat).toMatchObject({ ok: true, events: [{ type: "text-delta", text: "Hel" }, { type: "text-delta", text: "lo" }, { type: "finish", finishReason: "stop" }] });
  });

  it("Claude: a streamed answer (server-sent events) read through the browser", async () => {
    const server = await startChatServer([anthropicStream('{"processedTranscription":"Hi."}')], /\/v1\/messages$/);
    const page = await openEntry({ anthropic: server.origin });
    const result = await page.evaluate(() => (window as unknown as { llm: { run(p: string, m: string): Promise<unknown> } }).llm.run("claude", "claude-sonnet-4-20250514"));
    expect(result).toEqual({ ok: true, answer: { text: '{"processedTranscription":"Hi."}', metadata: { postProcessingMode: "api", inferenceDevice: "API • Claude" } } });
    const body = server.bodies()[0] as { stream: boolean; system: unknown };
    expect(body.stream).toBe(true);
    expect(body.system).toEqual([{ type: "text", text: "SYS", cache_control: { type: "ephemeral" } }]);
  });

  it("Gemini: generate content with the JSON schema", async () => {
    const server = await startChatServer([{ json: geminiAnswer([{ text: '{"processedTranscription":"G."}' }]) }]);
    const page = await openEntry({ gemini: server.origin });
    const result = await page.evaluate(() => (window as unknown as { llm: { run(p: string, m: string): Promise<unknown> } }).llm.run("gemini", "gemini-2.5-flash"));
    expect(result).toEqual({ ok: true, answer: { text: '{"processedTranscription":"G."}', metadata: { postProcessingMode: "api", inferenceDevice: "API • Gemini" } } });
    expect(server.requests.find((r) => r.method === "POST")!.url.pathname).toBe("/v1beta/models/gemini-2.5-flash:generateContent");
  });

  it("OpenAI: a failing service is reported, not hung", async () => {
    const server = await startChatServer([completion(null)]);
    const page = await openEntry({ openai: server.origin });
    const result = await page.evaluate(() => (window as unknown as { llm: { run(p: string, m: string): Promise<unknown> } }).llm.run("openai", "gpt-4o-mini"));
    expect(result).toEqual({ ok: false, error: "Error: No response from OpenAI" });
    expect(server.requests.filter((r) => r.method === "POST")).toHaveLength(3);
  });

  it("a client library whose code cannot be fetched fails each call with the browser's text, sends nothing, and loads at the next use", async () => {
    const server = await startChatServer([completion("Hello!")]);
    const page = await openEntry({ openai: server.origin, groq: server.origin, anthropic: server.origin, gemini: server.origin });
    // The page has started; what it fetches from here on are the libraries loaded on first use.
    const assets = `${entry.origin}/assets/**`;
    await page.route(assets, (route) => route.abort());
    const outcomes = await page.evaluate(async () => {
      const llm = (window as unknown as { llm: Record<"run" | "chat", (p: string, m: string) => Promise<unknown>> }).llm;
      const calls: [keyof typeof llm, string, string][] = [
        ["run", "openai", "gpt-4o-mini"],
        ["chat", "openai", "gpt-4o-mini"],
        ["run", "groq", "openai/gpt-oss-20b"],
        ["run", "claude", "claude-sonnet-4-20250514"],
        ["chat", "claude", "claude-sonnet-4-20250514"],
        ["run", "gemini", "gemini-2.5-flash"],
        ["chat", "gemini", "gemini-2.5-flash"],
      ];
      const out: unknown[] = [];
      for (const [kind, provider, model] of calls) out.push({ [`${kind} ${provider}`]: await llm[kind](provider, model) });
      return out;
    });
    const failed = (call: string) => ({ [call]: { ok: false, error: expect.stringContaining("Failed to fetch dynamically imported module") } });
    expect(outcomes).toEqual(["run openai", "chat openai", "run groq", "run claude", "chat claude", "run gemini", "chat gemini"].map(failed));
    expect(server.requests).toEqual([]);

    await page.unroute(assets);
    const again = await page.evaluate(() => (window as unknown as { llm: { run(p: string, m: string): Promise<unknown> } }).llm.run("openai", "gpt-4o-mini"));
    expect(again).toMatchObject({ ok: true, answer: { text: "Hello!" } });
  });
});
