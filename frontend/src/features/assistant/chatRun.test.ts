// One request through the chat run, over the fake shell: what is stored, what the model is offered, how
// tool calls are guarded, and what a failure leaves behind.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { openAiStream, startChatServer } from "../../../tests/fakes/chat";
import { useFakeServers } from "../../../tests/fakes/server";
import type { ApiKey } from "../../types/records";
import { resolveAgentProvider, sendChatMessage } from "./chatRun";
import { resolveToolPermission } from "./permissions";
import { call, done, model, resetModel, script, text } from "./testSupport";
import { loadToolInfos } from "./tools";

vi.mock("../llm/chatClient", async (importOriginal) => (await import("./testSupport")).scriptedChatClient(await importOriginal()));

const CONVERSATION = "conv-1";

const KEY: ApiKey = {
  id: "key-1",
  name: "local",
  provider: "openai-compatible",
  createdAt: new Date(0).toISOString(),
  keySuffix: null,
  keyFull: null,
  transcriptionModel: null,
  postProcessingModel: "m",
  openRouterConfig: null,
  baseUrl: "http://127.0.0.1:9",
  azureRegion: null,
  includeV1Path: null,
};

function backEnd(extra: Record<string, unknown> = {}) {
  return {
    chat_message_create: { __echo: "message" },
    conversation_create: { __echo: "conversation" },
    paste: null,
    get_text_field_info: { cursorPosition: 3, selectionLength: 0, textContent: "abc" },
    get_screen_context: { screenContext: "Editor — notes.txt" },
    run_terminal_command: { stdout: "hi\n", stderr: "", exitCode: 0 },
    ...extra,
  };
}

async function setUp(options: { answers?: Record<string, unknown>; pill?: boolean; power?: boolean; mode?: string; passHttp?: boolean } = {}): Promise<FakeIpc> {
  const { ipc } = freshWindow({ answers: backEnd(options.answers), passHttp: options.passHttp });
  window.localStorage.clear();
  arrangeState((s) => {
    s.local.assistantModeEnabled = true;
    s.local.powerModeEnabled = options.power ?? false;
    s.settings.agentMode = { mode: options.mode ?? "api", selectedApiKeyId: "key-1", openclawGatewayUrl: null, openclawToken: null };
    s.apiKeyById["key-1"] = KEY;
    s.pillConversationId = options.pill ? CONVERSATION : null;
  });
  await loadToolInfos();
  return ipc;
}

type StoredMessage = { id: string; role: string; content: string; createdAt: number; metadata: string | null };
const stored = (ipc: FakeIpc) =>
  ipc.callsOf("chat_message_create").map((c) => {
    const m = (c.args as { message: StoredMessage }).message;
    return { role: m.role, content: m.content, createdAt: m.createdAt, metadata: m.metadata === null ? null : JSON.parse(m.metadata) };
  });
const toolNames = (index = 0) => script.inputs[index].tools!.map((t) => t.name);
const pending = () => Object.values(getState().toolPermissionById).filter((p) => p.status === "pending");

beforeEach(() => resetModel());
afterEach(() => vi.useRealTimers());

describe("the provider", () => {
  it.each<[string, Partial<ApiKey> | null, string, boolean]>([
    ["a keyless OpenAI-compatible key with a model", {}, "api", true],
    ["a key with its text", { provider: "groq", keyFull: "gsk" }, "api", true],
    ["a key of a provider that needs its text, without it", { provider: "openai", keyFull: null }, "api", false],
    ["an OpenAI-compatible key without a model", { postProcessingModel: null }, "api", false],
    ["no stored key", null, "api", false],
    ["the hosted service", {}, "cloud", false],
    ["assistant mode off", {}, "none", false],
  ])("%s", async (_name, key, mode, usable) => {
    await setUp({ mode });
    arrangeState((s) => {
      if (key === null) delete s.apiKeyById["key-1"];
      else s.apiKeyById["key-1"] = { ...KEY, ...key };
    });
    expect(resolveAgentProvider() !== null).toBe(usable);
  });

  it('with assistant mode "none" the request is stored and the run refused', async () => {
    const ipc = await setUp({ mode: "none" });
    await expect(sendChatMessage(CONVERSATION, "hello")).rejects.toThrow("No LLM provider configured");
    expect(stored(ipc)).toMatchObject([{ role: "user", content: "hello", metadata: null }]);
    expect(getState().chatMessageIdsByConversationId[CONVERSATION]).toHaveLength(1);
  });

  it("a request the back end can't store starts no run", async () => {
    await setUp({ answers: { chat_message_create: fails("database is locked") } });
    model([text("never"), done]);
    await expect(sendChatMessage(CONVERSATION, "hello")).rejects.toBe("database is locked");
    expect(script.inputs).toHaveLength(0);
  });
});

describe("what the model is offered", () => {
  it("the system prompt, the history with a stored tool outcome, and every tool asking for its reason last", async () => {
    await setUp();
    arrangeState((s) => {
      s.chatMessageById.t = { id: "t", conversationId: CONVERSATION, role: "system", content: "{}", createdAt: "2026-01-01T00:00:01.000Z", metadata: { type: "tool-result", toolCallId: "call-9", toolName: "paste" } };
      s.chatMessageIdsByConversationId[CONVERSATION] = ["t"];
    });
    model([text("ok"), done]);
    await sendChatMessage(CONVERSATION, "next");
    const input = script.inputs[0];
    expect(input.messages[0]).toMatchObject({ role: "system", content: expect.stringMatching(/^You are a helpful assistant running on the user's desktop with access to tools\. Use the available tools/) });
    expect(input.messages.slice(1)).toEqual([
      { role: "tool", toolCallId: "call-9", content: "{}" },
      { role: "user", content: "next" },
    ]);
    for (const tool of input.tools!) {
      expect((tool.parameters!.properties as Record<string, unknown>).reason).toEqual({ type: "string", description: "Why you are calling this tool" });
      expect((tool.parameters!.required as string[]).at(-1)).toBe("reason");
    }
    expect(input.tools![0].description).toBe(
      "Paste text. Paste text into the currently focused text field on the user's screen. Always use this when the user is requesting to rewrite text that they have selected.",
    );
  });

  it.each([
    ["a chats-page conversation, power mode off", { pill: false, power: false }, ["paste", "get_accessibility_info"]],
    ["the pill's conversation, power mode off", { pill: true, power: false }, ["paste", "get_accessibility_info", "end_conversation"]],
    ["the pill's conversation in power mode", { pill: true, power: true }, ["paste", "get_accessibility_info", "end_conversation", "run_terminal_command"]],
  ])("%s", async (_name, options, tools) => {
    await setUp(options);
    model([done]);
    await sendChatMessage(CONVERSATION, "hi");
    expect(toolNames()).toEqual(tools);
  });

  it("power mode switched on after the start offers no terminal until the tools load again", async () => {
    await setUp({ power: false });
    arrangeState((s) => void (s.local.powerModeEnabled = true));
    model([done]);
    await sendChatMessage(CONVERSATION, "hi");
    expect(toolNames()).not.toContain("run_terminal_command");
  });
});

describe("the stored forms", () => {
  it("each outcome as a system message with its reason, then the iteration's answer with its calls, then the final answer", async () => {
    const ipc = await setUp();
    window.localStorage.setItem("tool_always_allow:paste", "true");
    model([call("c1", "paste", { text: "Dear Sam", reason: "user asked" }), done], [text("Pasted "), text("it."), done]);
    await sendChatMessage(CONVERSATION, "write to Sam");
    const rows = stored(ipc);
    expect(rows.map(({ role, content, metadata }) => ({ role, content, metadata }))).toEqual([
      { role: "user", content: "write to Sam", metadata: null },
      { role: "system", content: "{}", metadata: { type: "tool-result", toolCallId: "c1", toolName: "paste", reason: "user asked" } },
      { role: "assistant", content: "", metadata: { type: "reasoning", toolCalls: [{ id: "c1", name: "paste", arguments: '{"text":"Dear Sam","reason":"user asked"}' }] } },
      { role: "assistant", content: "Pasted it.", metadata: null },
    ]);
    // Written after its outcome, the calling answer still sorts before it.
    expect(rows[2].createdAt).toBeLessThanOrEqual(rows[1].createdAt);
    expect(ipc.callsOf("paste").map((c) => c.args)).toEqual([{ text: "Dear Sam", keybind: null }]);
    expect(getState().streamingMessageById).toEqual({});
    expect(getState().chatMessageIdsByConversationId[CONVERSATION]).toHaveLength(4);
  });

  it("a message that can't be stored ends the run as an agent error; the request stays and no streaming entry is left", async () => {
    let creates = 0;
    const ipc = await setUp({
      answers: {
        chat_message_create: (a: { message: unknown }) => {
          creates += 1;
          if (creates === 2) throw "disk I/O error";
          return a.message;
        },
      },
    });
    window.localStorage.setItem("tool_always_allow:paste", "true");
    model([call("c1", "paste", { text: "x" }), done], [text("never"), done]);
    await sendChatMessage(CONVERSATION, "go");
    expect(logMessages(ipc).some((m) => m.startsWith("Agent error"))).toBe(true);
    expect(script.inputs).toHaveLength(1);
    expect(getState().streamingMessageById).toEqual({});
    const ids = getState().chatMessageIdsByConversationId[CONVERSATION];
    expect(getState().chatMessageById[ids[0]]).toMatchObject({ role: "user", content: "go" });
  });

  it("a model failure keeps the text produced so far as the answer", async () => {
    const ipc = await setUp();
    script.inputs = [];
    script.turns = () => {
      throw new Error("connection reset");
    };
    await sendChatMessage(CONVERSATION, "hi");
    expect(stored(ipc).map((r) => r.role)).toEqual(["user", "assistant"]);
  });
});

describe("the tools", () => {
  it("paste (always allowed), end conversation and paste in one answer: one paste, the assistant closed, the run aborted", async () => {
    const ipc = await setUp({ pill: true });
    window.localStorage.setItem("tool_always_allow:paste", "true");
    model([call("a", "paste", { text: "one" }), call("b", "end_conversation"), call("c", "paste", { text: "two" }), done]);
    await sendChatMessage(CONVERSATION, "paste and close");
    expect(ipc.callsOf("paste").map((c) => c.args)).toEqual([{ text: "one", keybind: null }]);
    expect(ipc.callsOf("plugin:event|emit_to").map((c) => c.args)).toContainEqual({ target: { kind: "AnyLabel", label: "main" }, event: "assistant-mode-close", payload: {} });
    expect(script.inputs).toHaveLength(1);
    expect(stored(ipc).filter((r) => r.role === "system").map((r) => r.metadata.toolName)).toEqual(["paste", "end_conversation"]);
    expect(pending()).toEqual([]);
  });

  it("reading the screen answers the two commands' fields as one object", async () => {
    const ipc = await setUp();
    window.localStorage.setItem("tool_always_allow:get_accessibility_info", "true");
    model([call("a", "get_accessibility_info"), done], [done]);
    await sendChatMessage(CONVERSATION, "what do I see");
    expect(JSON.parse(stored(ipc)[1].content)).toEqual({ cursorPosition: 3, selectionLength: 0, textContent: "abc", screenContext: "Editor — notes.txt" });
  });

  it("reading the screen fails with the error of the command that failed", async () => {
    const ipc = await setUp({ answers: { get_screen_context: fails("get_screen_context timed out") } });
    window.localStorage.setItem("tool_always_allow:get_accessibility_info", "true");
    model([call("a", "get_accessibility_info"), done], [done]);
    await sendChatMessage(CONVERSATION, "what do I see");
    expect(stored(ipc)[1].content).toBe("get_screen_context timed out");
  });

  it("a terminal command that runs and fails is a result; one that can't start is a failed call", async () => {
    const ipc = await setUp({
      power: true,
      answers: {
        run_terminal_command: (a: { command: string }) => {
          if (a.command === "missing") throw "Failed to start sh: No such file";
          return { stdout: "", stderr: "boom", exitCode: 2 };
        },
      },
    });
    model([call("a", "run_terminal_command", { command: "false" }), call("b", "run_terminal_command", { command: "missing" }), done], [done]);
    const run = sendChatMessage(CONVERSATION, "run");
    await vi.waitFor(() => expect(pending()).toHaveLength(1));
    resolveToolPermission(pending()[0].id, "allowed", false);
    await vi.waitFor(() => expect(pending()).toHaveLength(1), { timeout: 3000 });
    resolveToolPermission(pending()[0].id, "allowed", false);
    await run;
    expect(stored(ipc).filter((r) => r.role === "system").map((r) => r.content)).toEqual(['{"stdout":"","stderr":"boom","exitCode":2}', "Failed to start sh: No such file"]);
  });
});

describe("permissions", () => {
  it("an unanswered request is denied at 60,000 ms, and a decision after that changes nothing", async () => {
    vi.useFakeTimers();
    const ipc = await setUp();
    model([call("a", "paste", { text: "x", reason: "r" }), done], [done]);
    const run = sendChatMessage(CONVERSATION, "paste x");
    await vi.advanceTimersByTimeAsync(10);
    const [request] = pending();
    expect(request).toMatchObject({ toolId: "paste", params: { text: "x", reason: "r" }, conversationId: CONVERSATION });
    await vi.advanceTimersByTimeAsync(59_000);
    expect(pending()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_500);
    await run;
    expect(stored(ipc)[1]).toMatchObject({ role: "system", content: "Tool call was denied by user" });
    resolveToolPermission(request.id, "allowed", true);
    expect(getState().toolPermissionById[request.id].status).toBe("denied");
    expect(window.localStorage.getItem("tool_always_allow:paste")).toBeNull();
    expect(ipc.callsOf("paste")).toHaveLength(0);
  });

  it("Deny gives the model the denial; the tool does not run", async () => {
    const ipc = await setUp();
    model([call("a", "paste", { text: "x" }), done], [done]);
    const run = sendChatMessage(CONVERSATION, "paste x");
    await vi.waitFor(() => expect(pending()).toHaveLength(1));
    resolveToolPermission(pending()[0].id, "denied", false);
    await run;
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(script.inputs[1].messages.at(-1)).toEqual({ role: "tool", toolCallId: "a", content: "Tool call was denied by user" });
  });

  it('"Always allow" on paste pastes at once, stores the mark, and the next paste asks nothing', async () => {
    const ipc = await setUp();
    model([call("a", "paste", { text: "1" }), done], [call("b", "paste", { text: "2" }), done], [done]);
    const run = sendChatMessage(CONVERSATION, "paste twice");
    await vi.waitFor(() => expect(pending()).toHaveLength(1));
    resolveToolPermission(pending()[0].id, "allowed", true);
    await run;
    expect(window.localStorage.getItem("tool_always_allow:paste")).toBe("true");
    expect(ipc.callsOf("paste").map((c) => (c.args as { text: string }).text)).toEqual(["1", "2"]);
    expect(Object.keys(getState().toolPermissionById)).toHaveLength(1);
  });

  it("a terminal command is asked for every time: a stored mark is ignored and Always allow stores none", async () => {
    const ipc = await setUp({ power: true });
    window.localStorage.setItem("tool_always_allow:run_terminal_command", "true");
    model([call("a", "run_terminal_command", { command: "echo hi" }), done], [call("b", "run_terminal_command", { command: "rm -rf ~/x" }), done], [done]);
    const run = sendChatMessage(CONVERSATION, "run");
    await vi.waitFor(() => expect(pending()).toHaveLength(1));
    window.localStorage.removeItem("tool_always_allow:run_terminal_command");
    resolveToolPermission(pending()[0].id, "allowed", true);
    expect(window.localStorage.getItem("tool_always_allow:run_terminal_command")).toBeNull();
    await vi.waitFor(() => expect(pending()).toHaveLength(1), { timeout: 3000 });
    expect(pending()[0].params).toMatchObject({ command: "rm -rf ~/x" });
    resolveToolPermission(pending()[0].id, "denied", false);
    await run;
    expect(ipc.callsOf("run_terminal_command").map((c) => c.args)).toEqual([{ command: "echo hi" }]);
  });

  it("end conversation never asks", async () => {
    await setUp({ pill: true });
    model([call("a", "end_conversation"), done]);
    await sendChatMessage(CONVERSATION, "bye");
    expect(getState().toolPermissionById).toEqual({});
  });

  it("a decision for an unknown request is ignored", async () => {
    await setUp();
    expect(() => resolveToolPermission("nope", "allowed", true)).not.toThrow();
    expect(window.localStorage.length).toBe(0);
    await settle();
  });
});

describe("over a real OpenAI-compatible stream", () => {
  useFakeServers();

  it("text and interleaved tool-call deltas: one paste, the assistant closed, the third call not run", async () => {
    const server = await startChatServer(
      [
        openAiStream(["Sure, "], {
          finish: "tool_calls",
          toolDeltas: [
            { index: 0, id: "call_a", type: "function", function: { name: "paste", arguments: '{"text":' } },
            { index: 1, id: "call_b", type: "function", function: { name: "end_conversation", arguments: "" } },
            { index: 0, function: { arguments: '"Hi","reason":"asked"}' } },
            { index: 2, id: "call_c", type: "function", function: { name: "paste", arguments: '{"text":"again"}' } },
            { index: 1, function: { arguments: "{}" } },
          ],
        }),
      ],
      /\/v1\/chat\/completions$/,
    );
    const ipc = await setUp({ pill: true, passHttp: true });
    arrangeState((s) => void (s.apiKeyById["key-1"] = { ...KEY, keyFull: "local", baseUrl: server.origin }));
    window.localStorage.setItem("tool_always_allow:paste", "true");
    await sendChatMessage(CONVERSATION, "say hi and close");
    expect(ipc.callsOf("paste").map((c) => c.args)).toEqual([{ text: "Hi", keybind: null }]);
    expect(ipc.callsOf("plugin:event|emit_to").some((c) => (c.args as { event: string }).event === "assistant-mode-close")).toBe(true);
    expect(server.bodies()).toHaveLength(1);
    expect(stored(ipc).map((r) => [r.role, r.content])).toEqual([
      ["user", "say hi and close"],
      ["system", "{}"],
      ["system", "{}"],
      ["assistant", "Sure, "],
    ]);
  });
});
