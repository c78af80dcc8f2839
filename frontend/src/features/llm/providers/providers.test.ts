// The provider clients against fake services on 127.0.0.1: what each sends, byte for byte where it matters,
// and how each reads answers and failures.
import { afterEach, describe, expect, it, vi } from "vitest";
import { freshWindow, logMessages } from "../../../test/harness";
import { useFakeServers, waitUntil } from "../../../../tests/fakes/server";
import {
  anthropicStream,
  completion,
  fencedEnvelope,
  geminiAnswer,
  geminiStream,
  openAiError,
  openAiStream,
  startChatServer,
} from "../../../../tests/fakes/chat";
import { shellHttpAnswers } from "../../../../tests/fakes/shellHttp";
import { PROCESSED_TRANSCRIPTION_SCHEMA } from "../prompts";
import { createTextGenerationRepository } from "./factory";
import { groqGenerateTextResponse, rateLimitWaitSeconds } from "./groq";
import { openaiGenerateTextResponse, openaiCompatibleStreamChat, openAiClient, ollamaTestIntegration } from "./openaiStyle";
import { claudeGenerateTextResponse, claudeOAuthGenerateText, claudeStreamChat } from "./claude";
import { geminiGenerateTextResponse, geminiStreamChat } from "./gemini";
import type { ChatEvent, GenerateRequest } from "./types";

useFakeServers();
afterEach(() => vi.useRealTimers());

const JSON_REQUEST: GenerateRequest = {
  system: "SYS",
  promptPrefix: "PREFIX ",
  prompt: "SUFFIX",
  jsonResponse: { name: "transcription_cleaning", description: "JSON response with the processed transcription", schema: PROCESSED_TRANSCRIPTION_SCHEMA as never },
};

async function collect(events: AsyncIterable<ChatEvent>): Promise<ChatEvent[]> {
  const out: ChatEvent[] = [];
  for await (const e of events) out.push(e);
  return out;
}

describe("OpenAI-style generation", () => {
  it("sends one user text part with the combined prompt and a strict schema", async () => {
    const server = await startChatServer([fencedEnvelope("Hello there.")], /\/v1\/chat\/completions$/);
    freshWindow({ endpoints: { openai: server.origin } });
    const result = await openaiGenerateTextResponse({ apiKey: " sk-test \n", model: "gpt-4o-mini" }, JSON_REQUEST);
    expect(result.text).toContain('{"processedTranscription":"Hello there."}');
    expect(server.requests[0].headers.authorization).toBe("Bearer sk-test");
    expect(server.bodies()[0]).toEqual({
      model: "gpt-4o-mini",
      messages: [
        { role: "system", content: "SYS" },
        { role: "user", content: [{ type: "text", text: "PREFIX SUFFIX" }] },
      ],
      temperature: 1,
      max_completion_tokens: 1024,
      top_p: 1,
      response_format: {
        type: "json_schema",
        json_schema: { name: "transcription_cleaning", description: "JSON response with the processed transcription", schema: PROCESSED_TRANSCRIPTION_SCHEMA, strict: true },
      },
    });
  });

  it.each([
    ["a server error", openAiError(500, "boom"), 3, "boom"],
    ["no choices", completion(null), 3, "No response from OpenAI"],
    ["an empty content", completion(""), 3, "Content is empty"],
  ])("fails after three attempts on %s, with no repeats of the library's own", async (_what, reply, requests, message) => {
    const server = await startChatServer([reply]);
    freshWindow({ endpoints: { openai: server.origin } });
    await expect(openaiGenerateTextResponse({ apiKey: "k", model: "m" }, { prompt: "x" })).rejects.toThrow(message);
    expect(server.requests).toHaveLength(requests);
  });

  it("reaches Ollama through the shell's HTTP plugin, with its own base address and key", async () => {
    const server = await startChatServer([completion("fine")]);
    const { ipc } = freshWindow({ answers: shellHttpAnswers() });
    const state = (await import("../../../state/store")).getState();
    const built = createTextGenerationRepository(
      { mode: "api", provider: "ollama", apiKeyId: "k1", apiKeyValue: "", postProcessingModel: "llama3" },
      { ...state, apiKeyById: { k1: { id: "k1", baseUrl: `${server.origin}/` } as never } },
    );
    const answer = await built.repo!.generateText({ prompt: "p" });
    expect(answer).toEqual({ text: "fine", metadata: { postProcessingMode: "api", inferenceDevice: "API • Ollama" } });
    expect(server.requests[0].path).toBe("/v1/chat/completions");
    expect(server.requests[0].headers.authorization).toBe("Bearer ollama");
    expect(ipc.callsOf("plugin:http|fetch")).toHaveLength(1);
  });

  it("tests an Ollama server by its answer", async () => {
    const server = await startChatServer(() => ({ status: 401, json: {} }));
    freshWindow({ answers: shellHttpAnswers() });
    await expect(ollamaTestIntegration({ baseUrl: server.origin, apiKey: "k" })).rejects.toThrow("Ollama authentication failed. Check your API key. Code: 401");
    expect(server.requests[0].headers.authorization).toBe("Bearer k");
  });

  it("streams two interleaved tool calls whole, in index order, after the text", async () => {
    const server = await startChatServer([
      openAiStream(["Let me ", "check."], {
        finish: "tool_calls",
        toolDeltas: [
          { index: 1, id: "call_b", type: "function", function: { name: "second", arguments: "" } },
          { index: 0, id: "call_a", type: "function", function: { name: "first", arguments: '{"a"' } },
          { index: 1, function: { arguments: '{"b":2}' } },
          { index: 0, function: { arguments: ":1}" } },
        ],
      }),
    ]);
    freshWindow();
    const events = await collect(
      openaiCompatibleStreamChat(await openAiClient({ apiKey: "k", baseURL: `${server.origin}/v1` }), "m", {
        messages: [
          { role: "system", content: "s" },
          { role: "assistant", content: "", toolCalls: [{ id: "t0", name: "paste", arguments: "{}" }] },
          { role: "tool", content: "done", toolCallId: "t0" },
        ],
        tools: [{ name: "first", description: "d", parameters: { type: "object" } }],
        toolChoice: { name: "first" },
        maxTokens: 50,
      }),
    );
    expect(events).toEqual([
      { type: "text-delta", text: "Let me " },
      { type: "text-delta", text: "check." },
      { type: "tool-call", id: "call_a", name: "first", arguments: '{"a":1}' },
      { type: "tool-call", id: "call_b", name: "second", arguments: '{"b":2}' },
      { type: "finish", finishReason: "tool-calls", usage: { promptTokens: 7, completionTokens: 3 }, modelId: "fake-model" },
    ]);
    const body = server.bodies()[0];
    expect(body).toMatchObject({
      model: "m",
      stream: true,
      stream_options: { include_usage: true },
      max_tokens: 50,
      tool_choice: { type: "function", function: { name: "first" } },
      tools: [{ type: "function", function: { name: "first", description: "d", parameters: { type: "object" } } }],
      messages: [
        { role: "system", content: "s" },
        { role: "assistant", content: null, tool_calls: [{ id: "t0", type: "function", function: { name: "paste", arguments: "{}" } }] },
        { role: "tool", tool_call_id: "t0", content: "done" },
      ],
    });
  });
});

describe("Groq", () => {
  it("asks again in JSON-object mode with the schema instruction when structured output is refused", async () => {
    const server = await startChatServer([openAiError(400, "json_schema is not supported for this model"), completion('{"processedTranscription":"ok"}')]);
    freshWindow({ endpoints: { groq: server.origin } });
    const result = await groqGenerateTextResponse({ apiKey: "g", model: "llama" }, JSON_REQUEST);
    expect(result.text).toBe('{"processedTranscription":"ok"}');
    const [first, second] = server.bodies();
    expect(server.requests[0].path).toBe("/openai/v1/chat/completions");
    expect(first).toMatchObject({ temperature: 0, top_p: 1, max_completion_tokens: 2048, response_format: { type: "json_schema" } });
    expect(second.response_format).toEqual({ type: "json_object" });
    expect((second.messages as { content: { text: string }[] }[])[1].content[0].text).toBe(
      `PREFIX SUFFIX\n\nRespond with valid JSON matching this schema: ${JSON.stringify(PROCESSED_TRANSCRIPTION_SCHEMA)}`,
    );
  });

  it.each([
    [{ message: "Rate limit. Please try again in 2.5s." }, 2.5],
    [{ message: "try again in 1m5s" }, 65],
    [{ message: "x", headers: new Headers({ "retry-after": "4" }) }, 4],
    [{ message: "x", headers: { "retry-after": "0" } }, null],
  ])("reads the wait of %o", (error, seconds) => {
    expect(rateLimitWaitSeconds(error)).toBe(seconds);
  });

  it("retries a 429 that asks for 2.5 s once, after 3000 ms", async () => {
    const server = await startChatServer([openAiError(429, "Rate limit reached. Please try again in 2.5s."), completion("late")]);
    const { ipc } = freshWindow({ endpoints: { groq: server.origin } });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const pending = groqGenerateTextResponse({ apiKey: "g", model: "m" }, { prompt: "p" });
    await waitUntil(() => logMessages(ipc).some((m) => m.includes("[Groq 429] sleeping 3000ms (server said 2.5s) then retrying once")), "the wait");
    await vi.advanceTimersByTimeAsync(2999);
    expect(server.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    expect((await pending).text).toBe("late");
    expect(server.requests).toHaveLength(2);
  });

  it("passes on a 429 that asks for more than 30 s without asking again", async () => {
    const server = await startChatServer([openAiError(429, "Please try again in 1m5s.")]);
    freshWindow({ endpoints: { groq: server.origin } });
    await expect(groqGenerateTextResponse({ apiKey: "g", model: "m" }, { prompt: "p" })).rejects.toMatchObject({ status: 429 });
    expect(server.requests).toHaveLength(1);
  });
});

describe("Claude", () => {
  it("strips the pasted key, marks the prefix and the system cacheable, and reads the streamed text", async () => {
    const server = await startChatServer([anthropicStream('{"processedTranscription":"Hi."}')], /\/v1\/messages$/);
    const { ipc } = freshWindow({ endpoints: { anthropic: server.origin } });
    const result = await claudeGenerateTextResponse({ apiKey: " sk-ant-é123\n", model: "claude-sonnet-4-20250514" }, { ...JSON_REQUEST, systemCacheable: true });
    expect(result.text).toBe('{"processedTranscription":"Hi."}');
    const headers = server.requests[0].headers;
    expect(headers["x-api-key"] ?? headers.authorization?.replace(/^Bearer /, "")).toBe("sk-ant-123");
    const body = server.bodies()[0];
    expect(body).toMatchObject({
      model: "claude-sonnet-4-20250514",
      max_tokens: 1024,
      stream: true,
      system: [{ type: "text", text: "SYS", cache_control: { type: "ephemeral" } }],
      messages: [
        {
          role: "user",
          content: [
            { type: "text", text: "PREFIX ", cache_control: { type: "ephemeral" } },
            { type: "text", text: `SUFFIX\n\nRespond with valid JSON matching this schema: ${JSON.stringify(PROCESSED_TRANSCRIPTION_SCHEMA)}` },
          ],
        },
      ],
    });
    expect(logMessages(ipc).some((m) => /^Claude usage \(claude-sonnet-4-20250514\): tokens=21 ttfb=\d+ms decode=\d+ms \| conn=/.test(m))).toBe(true);
  });

  it("streams tool use as tool calls after the text", async () => {
    const server = await startChatServer([
      anthropicStream("On it.", { stopReason: "tool_use", toolUses: [{ id: "tu_1", name: "paste", json: ['{"te', 'xt":"x"}'] }] }),
    ]);
    freshWindow({ endpoints: { anthropic: server.origin } });
    const events = await collect(
      claudeStreamChat({ apiKey: "k", model: "c" }, { messages: [{ role: "system", content: "S" }, { role: "user", content: "U" }], tools: [{ name: "paste" }], toolChoice: "required" }),
    );
    expect(events.map((e) => e.type).join(",")).toBe("text-delta,text-delta,tool-call,finish");
    expect(events.at(-2)).toEqual({ type: "tool-call", id: "tu_1", name: "paste", arguments: '{"text":"x"}' });
    expect(events.at(-1)).toEqual({ type: "finish", finishReason: "tool-calls", usage: { promptTokens: 12, completionTokens: 9 }, modelId: "claude-fake" });
    expect(server.bodies()[0]).toMatchObject({
      system: "S",
      max_tokens: 4096,
      tool_choice: { type: "any" },
      tools: [{ name: "paste", description: "", input_schema: { type: "object", properties: {} } }],
    });
  });

  it("through the subscription asks the back end and reads the first text block", async () => {
    const { ipc } = freshWindow({ answers: { claude_oauth_request: JSON.stringify({ content: [{ type: "thinking" }, { type: "text", text: "Yo" }] }) } });
    expect((await claudeOAuthGenerateText("claude-x", { system: "S", prompt: "P" })).text).toBe("Yo");
    expect(ipc.callsOf("claude_oauth_request")[0].args).toEqual({ args: { model: "claude-x", maxTokens: 1024, system: "S", messages: [{ role: "user", content: "P" }] } });
  });
});

describe("Gemini", () => {
  it("sends the system text and prompt as one content, with the schema's types converted", async () => {
    const server = await startChatServer([{ json: geminiAnswer([{ text: '{"processedTranscription":"G"}' }]) }]);
    freshWindow({ endpoints: { gemini: server.origin } });
    const result = await geminiGenerateTextResponse({ apiKey: " gk ", model: "gemini-2.5-flash" }, JSON_REQUEST);
    expect(result).toEqual({ text: '{"processedTranscription":"G"}', tokensUsed: 15 });
    expect(server.requests[0].url.pathname).toBe("/v1beta/models/gemini-2.5-flash:generateContent");
    expect(server.requests[0].headers["x-goog-api-key"]).toBe("gk");
    const body = server.bodies()[0] as { contents: { parts: { text: string }[] }[]; generationConfig: Record<string, unknown> };
    expect(body.contents[0].parts[0].text).toBe("SYS\n\nPREFIX SUFFIX");
    expect(body.generationConfig.responseMimeType).toBe("application/json");
    expect(body.generationConfig.responseSchema).toMatchObject({ type: "OBJECT", properties: { processedTranscription: { type: "STRING" } } });
  });

  it("numbers the function calls of a stream from 0", async () => {
    const server = await startChatServer([
      geminiStream([[{ text: "Sure." }], [{ functionCall: { name: "a", args: { x: 1 } } }, { functionCall: { name: "b", args: {} } }]]),
    ]);
    freshWindow({ endpoints: { gemini: server.origin } });
    const events = await collect(geminiStreamChat({ apiKey: "k", model: "g" }, { messages: [{ role: "user", content: "hi" }] }));
    expect(events).toEqual([
      { type: "text-delta", text: "Sure." },
      { type: "tool-call", id: "gemini-tc-0", name: "a", arguments: '{"x":1}' },
      { type: "tool-call", id: "gemini-tc-1", name: "b", arguments: "{}" },
      { type: "finish", finishReason: "stop", usage: { promptTokens: 11, completionTokens: 4 }, modelId: "gemini-fake" },
    ]);
  });
});

describe("the factory", () => {
  it.each([
    [{ provider: "ollama", postProcessingModel: "" }, false, ["No model configured for Ollama post-processing."]],
    [{ provider: "openai-compatible", postProcessingModel: null }, false, ["No model configured for OpenAI Compatible post-processing."]],
    [{ provider: "azure", postProcessingModel: "dep" }, true, ["No endpoint configured for Azure OpenAI."]],
    [{ provider: "ollama", postProcessingModel: "llama3" }, true, []],
    [{ provider: "something-else" }, true, []],
  ])("for %o builds a client: %s, warnings %o", (choice, built, warnings) => {
    freshWindow();
    const result = createTextGenerationRepository({ mode: "api", apiKeyId: "k", apiKeyValue: "", ...choice });
    expect(result.repo !== null).toBe(built);
    expect(result.warnings).toEqual(warnings);
  });

  it("builds nothing outside mode api", () => {
    freshWindow();
    expect(createTextGenerationRepository({ mode: "none", warnings: ["w"] })).toEqual({ repo: null, apiKeyId: null, warnings: ["w"] });
  });
});
