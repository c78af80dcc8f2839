import { afterEach, describe, expect, it } from "vitest";
import { freshWindow, logMessages } from "../../../test/harness";
import { useFakeServers, waitUntil } from "../../../../tests/fakes/server";
import { completion, openAiError, openAiStream, startChatServer } from "../../../../tests/fakes/chat";
import { hedgeRelayAnswers } from "../../../../tests/fakes/shellHttp";
import { arrangeState } from "../../../state/testing";
import {
  createHedgeFetch,
  forgetModelsRequiringReasoningForTests,
  hedgeRouting,
  openrouterGenerateTextResponse,
  openrouterHedgeScheduleMs,
} from "./openrouter";
import { createTextGenerationRepository } from "./factory";

useFakeServers();
afterEach(() => forgetModelsRequiringReasoningForTests());

const ROUTE = /\/api\/v1\/chat\/completions$/;

describe("hedge timing and routing", () => {
  it.each([
    [0, [2000, 5000]],
    [300, [2600, 6500]],
    [1500, [5000, 12500]],
    [9000, [5000, 12500]],
  ])("%i expected characters give the delays %o", (chars, delays) => {
    expect(openrouterHedgeScheduleMs(chars)).toEqual(delays);
  });

  it.each([
    [{ order: ["deepseek"] }, { ignore: ["deepseek"], order: ["parasail", "coreweave", "morph"], allow_fallbacks: true }],
    [{ ignore: ["a"], order: ["b", "a"], only: ["c"], sort: "price" }, { sort: "price", ignore: ["a", "b", "c"], order: ["parasail", "coreweave", "deepseek", "morph"], allow_fallbacks: true }],
    [{ only: ["parasail", "coreweave", "deepseek", "morph"] }, { ignore: ["parasail", "coreweave", "deepseek", "morph"] }],
    [{}, { order: ["parasail", "coreweave", "deepseek", "morph"], allow_fallbacks: true }],
    [null, null],
  ])("key routing %o gives the repeats %o", (key, expected) => {
    expect(hedgeRouting(key)).toEqual(expected);
  });
});

describe("the race", () => {
  it("sends the key's routing with reasoning off, names the app, and labels the host that served", async () => {
    const server = await startChatServer([completion('{"processedTranscription":"x"}', { provider: "parasail" })], ROUTE);
    freshWindow({ endpoints: { openrouter: server.origin } });
    arrangeState((s) => void (s.apiKeyById.k = { id: "k", openRouterConfig: { providerRouting: { order: ["deepseek"] } } } as never));
    const { repo } = createTextGenerationRepository({ mode: "api", provider: "openrouter", apiKeyId: "k", apiKeyValue: " or-key ", postProcessingModel: "openai/gpt-oss-120b" });
    const answer = await repo!.generateText({ system: "S", promptPrefix: "A", prompt: "B" });
    expect(answer).toEqual({ text: '{"processedTranscription":"x"}', metadata: { postProcessingMode: "api", inferenceDevice: "API • OpenRouter (parasail)" } });
    const request = server.requests[0];
    expect(request.headers["x-title"]).toBe("Rarova");
    expect(request.headers.authorization).toBe("Bearer or-key");
    expect(server.bodies()[0]).toEqual({
      messages: [
        { role: "system", content: "S" },
        { role: "user", content: "AB" },
      ],
      model: "openai/gpt-oss-120b",
      temperature: 1,
      max_tokens: 1024,
      top_p: 1,
      provider: { order: ["deepseek"] },
      reasoning: { enabled: false },
    });
  });

  it("asks a model that insists on reasoning again at once with minimal effort, and starts there afterwards", async () => {
    const server = await startChatServer([openAiError(400, "Reasoning is mandatory for this endpoint and cannot be disabled."), completion("one"), completion("two")], ROUTE);
    freshWindow({ endpoints: { openrouter: server.origin } });
    const ask = () => openrouterGenerateTextResponse({ apiKey: "k", model: "m", prompt: "p" });
    expect((await ask()).text).toBe("one");
    expect((await ask()).text).toBe("two");
    expect(server.bodies().map((b) => b.reasoning)).toEqual([{ enabled: false }, { effort: "minimal" }, { effort: "minimal" }]);
  });

  it("repeats a slow request through the relay with the repeat's routing, and the repeat wins", async () => {
    const server = await startChatServer((_r, i) => (i === 0 ? "stall" : completion("fast", { provider: "coreweave" })), ROUTE);
    const { ipc } = freshWindow({ endpoints: { openrouter: server.origin }, answers: hedgeRelayAnswers() });
    const settled: unknown[] = [];
    const answer = await openrouterGenerateTextResponse({
      apiKey: "k",
      model: "m",
      prompt: "p",
      providerRouting: { order: ["deepseek"] },
      hedgeFetch: [createHedgeFetch(false), createHedgeFetch(true)],
      hedgeAfterMs: [40, 5000],
      onHedgeSettled: (o) => settled.push(o),
    });
    expect(answer).toMatchObject({ text: "fast", servedBy: "coreweave", viaHedge: true });
    expect(server.bodies()[1].provider).toEqual({ ignore: ["deepseek"], order: ["parasail", "coreweave", "morph"], allow_fallbacks: true });
    const relayed = ipc.callsOf("hedge_post_json")[0].args as { url: string; fresh: boolean; headers: Record<string, string> };
    expect(relayed.url).toBe(`${server.origin}/api/v1/chat/completions`);
    expect(relayed.fresh).toBe(false);
    expect(relayed.headers["x-title"]).toBe("Rarova");
    expect(settled).toEqual([expect.objectContaining({ ok: true, servedBy: "coreweave" })]);
    // The second repeat never left: the race ended first.
    expect(server.requests).toHaveLength(2);
  });

  it("waits for a pending repeat when the first request fails, and passes on the first failure when all fail", async () => {
    const server = await startChatServer((_r, i) => (i === 0 ? { ...openAiError(500, "primary down"), delayMs: 10 } : completion("saved")), ROUTE);
    freshWindow({ endpoints: { openrouter: server.origin }, answers: hedgeRelayAnswers() });
    const answer = await openrouterGenerateTextResponse({ apiKey: "k", model: "m", prompt: "p", hedgeFetch: createHedgeFetch(false), hedgeAfterMs: [80] });
    expect(answer).toMatchObject({ text: "saved", viaHedge: true });

    const failing = await startChatServer((_r, i) => openAiError(500, i % 2 === 0 ? "primary down" : "repeat down"), ROUTE);
    freshWindow({ endpoints: { openrouter: failing.origin }, answers: hedgeRelayAnswers() });
    await expect(openrouterGenerateTextResponse({ apiKey: "k", model: "m", prompt: "p", hedgeFetch: createHedgeFetch(false), hedgeAfterMs: [20] })).rejects.toThrow(
      "primary down",
    );
    // Three attempts, each a primary and its repeat.
    expect(failing.requests).toHaveLength(6);
  });

  it("with streaming, a primary that has begun to answer suppresses the repeats", async () => {
    // The first chunk leaves at once; both repeats fall due while the stream is still open. The first
    // repeat's delay only has to outlast the first chunk's trip, which a busy machine can stretch.
    const server = await startChatServer([openAiStream(["Hel", "lo", "!"], { provider: "morph", gapMs: 500 })], ROUTE);
    freshWindow({ endpoints: { openrouter: server.origin }, answers: hedgeRelayAnswers() });
    const answer = await openrouterGenerateTextResponse({
      apiKey: "k",
      model: "m",
      prompt: "p",
      streamingEnabled: true,
      hedgeFetch: createHedgeFetch(false),
      hedgeAfterMs: [400, 800],
    });
    expect(answer).toMatchObject({ text: "Hello!", servedBy: "morph", viaHedge: false });
    expect(server.requests).toHaveLength(1);
    expect(server.bodies()[0]).toMatchObject({ stream: true, stream_options: { include_usage: true } });
  });

  it("logs the repeat and the host through the client the factory builds", async () => {
    const server = await startChatServer((_r, i) => (i === 0 ? "stall" : completion("late", { provider: "parasail" })), ROUTE);
    const { ipc } = freshWindow({ endpoints: { openrouter: server.origin }, answers: hedgeRelayAnswers() });
    const { repo } = createTextGenerationRepository({ mode: "api", provider: "openrouter", apiKeyId: null, apiKeyValue: "k" });
    // 0 expected characters: the first repeat leaves after 2000 ms.
    await repo!.generateText({ prompt: "", expectedOutputChars: 0 });
    await waitUntil(() => logMessages(ipc).some((m) => m === "OpenRouter answered via parasail (second attempt), 15 tokens"), "the answer's log line");
    expect(logMessages(ipc)).toContain("OpenRouter did not answer in 2000ms; retrying on a second connection");
  });
});

describe("the relay fetch", () => {
  it("fails at once with an abort error when the signal is already set, and when it is set while waiting", async () => {
    const { ipc } = freshWindow({ answers: { hedge_post_json: () => new Promise(() => undefined) } });
    const relay = createHedgeFetch(true);
    await expect(relay("http://127.0.0.1:1/x", { method: "POST", body: "{}", signal: AbortSignal.abort() })).rejects.toThrow("The operation was aborted.");
    expect(ipc.callsOf("hedge_post_json")).toHaveLength(0);
    const controller = new AbortController();
    const pending = relay(new URL("http://127.0.0.1:1/y"), { method: "POST", body: '{"a":1}', headers: { "X-Title": "Rarova" }, signal: controller.signal });
    await waitUntil(() => ipc.callsOf("hedge_post_json").length === 1, "the relay call");
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError", message: "The operation was aborted." });
    expect(ipc.callsOf("hedge_post_json")[0].args).toEqual({ url: "http://127.0.0.1:1/y", headers: { "x-title": "Rarova" }, body: '{"a":1}', fresh: true });
  });
});
