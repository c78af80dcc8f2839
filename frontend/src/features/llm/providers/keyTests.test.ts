// Key tests, OpenRouter's lists, and Claude's second request on another connection when the first is slow.
import { afterEach, describe, expect, it, vi } from "vitest";
import { freshWindow, logMessages } from "../../../test/harness";
import { useFakeServers, waitUntil } from "../../../../tests/fakes/server";
import { anthropicStream, completion, geminiAnswer, openAiError, startChatServer } from "../../../../tests/fakes/chat";
import { shellHttpAnswers } from "../../../../tests/fakes/shellHttp";
import { claudeGenerateTextResponse, claudeTestIntegration } from "./claude";
import { shellFetchAsFetch } from "./common";
import { geminiTestIntegration } from "./gemini";
import { groqTestIntegration } from "./groq";
import { deepseekTestIntegration, openaiCompatibleTestIntegration, openaiTestIntegration } from "./openaiStyle";
import { openrouterFetchModels, openrouterFetchProviders, openrouterTestIntegration } from "./openrouter";

useFakeServers();
afterEach(() => vi.useRealTimers());

const HELLO = 'Reply with the single word "Hello."';

describe("key tests", () => {
  it.each([
    ["openai", () => openaiTestIntegration({ apiKey: "k" }), { model: "gpt-4o-mini", temperature: 0, max_completion_tokens: 32, top_p: 1 }],
    ["groq", () => groqTestIntegration({ apiKey: "k" }), { model: "meta-llama/llama-4-scout-17b-16e-instruct", temperature: 0, max_completion_tokens: 32, top_p: 1 }],
    ["deepseek", () => deepseekTestIntegration({ apiKey: "k" }), { model: "deepseek-chat", temperature: 0, max_tokens: 32, top_p: 1 }],
    ["openrouter", () => openrouterTestIntegration({ apiKey: "k" }), { model: "openai/gpt-4o-mini", temperature: 0, max_tokens: 32 }],
  ] as const)("%s asks for Hello and answers by the reply", async (name, test, body) => {
    const server = await startChatServer([completion("Hello!"), completion("Nope.")]);
    freshWindow({ endpoints: { [name]: server.origin } });
    expect(await test()).toBe(true);
    expect(await test()).toBe(false);
    expect(server.bodies()[0]).toEqual({ ...body, messages: [{ role: "user", content: HELLO }] });
  });

  it.each([
    ["openai", () => openaiTestIntegration({ apiKey: "k" }), "No response from OpenAI", "Response content is empty"],
    ["groq", () => groqTestIntegration({ apiKey: "k" }), "No response from Groq", "Response content is empty"],
  ] as const)("%s names a missing and an empty answer", async (name, test, none, empty) => {
    const server = await startChatServer([completion(null), completion("")]);
    freshWindow({ endpoints: { [name]: server.origin } });
    await expect(test()).rejects.toThrow(none);
    await expect(test()).rejects.toThrow(empty);
  });

  it("Gemini and Claude read their own answer shapes", async () => {
    const gemini = await startChatServer([{ json: geminiAnswer([{ text: "hello." }]) }]);
    const claude = await startChatServer([
      { json: { id: "m", type: "message", role: "assistant", model: "c", content: [{ type: "text", text: "Hello" }], stop_reason: "end_turn", usage: { input_tokens: 1, output_tokens: 1 } } },
    ]);
    freshWindow({ endpoints: { gemini: gemini.origin, anthropic: claude.origin } });
    expect(await geminiTestIntegration({ apiKey: "g" })).toBe(true);
    expect(await claudeTestIntegration({ apiKey: "c" })).toBe(true);
    expect(claude.bodies()[0]).toEqual({ model: "claude-3-haiku-20240307", max_tokens: 32, messages: [{ role: "user", content: HELLO }] });
  });

  it("an OpenAI-compatible server is tested by listing its models with the word dummy for a missing key", async () => {
    const server = await startChatServer([{ json: { object: "list", data: [] } }]);
    freshWindow();
    expect(await openaiCompatibleTestIntegration({ baseUrl: `${server.origin}/v1`, apiKey: "" })).toBe(true);
    expect(server.requests[0]).toMatchObject({ method: "GET", path: "/v1/models" });
    expect(server.requests[0].headers.authorization).toBe("Bearer dummy");
  });
});

describe("OpenRouter lists", () => {
  it("fetch the models with the key and the hosts without it, and name a failed status", async () => {
    const server = await startChatServer((r) => (r.url.pathname.endsWith("/models") ? { json: { data: [{ id: "m1" }] } } : { json: {} }), /./);
    freshWindow({ endpoints: { openrouter: server.origin } });
    expect(await openrouterFetchModels({ apiKey: " k " })).toEqual({ models: [{ id: "m1" }] });
    expect(await openrouterFetchProviders()).toEqual({ providers: [] });
    expect(server.requests[0].headers).toMatchObject({ authorization: "Bearer k", "x-title": "Rarova" });
    expect(server.requests[1].headers.authorization).toBeUndefined();
    const failing = await startChatServer([{ status: 503, json: {} }]);
    freshWindow({ endpoints: { openrouter: failing.origin } });
    await expect(openrouterFetchModels({ apiKey: "k" })).rejects.toThrow("Failed to fetch OpenRouter models: 503 Service Unavailable");
  });
});

describe("Claude's second connection", () => {
  it("sends the question again through the alternate fetch after 5 s, and the faster one answers", async () => {
    const slow = await startChatServer(["stall"]);
    const fast = await startChatServer([anthropicStream('{"processedTranscription":"Cold."}')]);
    const { ipc } = freshWindow({ endpoints: { anthropic: slow.origin }, answers: shellHttpAnswers() });
    // The alternate fetch goes through the shell's HTTP plugin: point it at the second server.
    const alternateFetch: typeof shellFetchAsFetch = (input, init) => shellFetchAsFetch(String(input instanceof Request ? input.url : input).replace(slow.origin, fast.origin), init);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const answer = claudeGenerateTextResponse({ apiKey: "k", model: "c", alternateFetch }, { prompt: "p" });
    await waitUntil(() => slow.requests.length === 1, "the first request");
    await vi.advanceTimersByTimeAsync(4999);
    expect(fast.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    expect((await answer).text).toBe('{"processedTranscription":"Cold."}');
    expect(logMessages(ipc)).toEqual(expect.arrayContaining(["[Claude hedge] warm >5s, firing cold via alternate fetch", "[Claude hedge] cold won"]));
  });

  it("passes on a failure of the first request before 5 s at once", async () => {
    const server = await startChatServer([openAiError(401, "invalid x-api-key")]);
    freshWindow({ endpoints: { anthropic: server.origin }, answers: shellHttpAnswers() });
    await expect(claudeGenerateTextResponse({ apiKey: "k", model: "c", alternateFetch: shellFetchAsFetch }, { prompt: "p" })).rejects.toMatchObject({ status: 401 });
    expect(server.requests).toHaveLength(3);
  });
});
