// The assistant in the main window: spoken and typed requests through the dictation controller, the pill
// window's size across the assistant's events, decisions sent by the pill, and the native pill's mirror.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDefaultState, type ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import type { FakeIpc } from "../../test/fakeIpc";
import { freshWindow, logMessages } from "../../test/harness";
import type { ChatMessage } from "../../types/records";
import { DictationController, setAgentStrategyFactory } from "../dictation/dictationController";
import { setUpDictation } from "../llm/testState";
import { startPillSettingsSync } from "../pill/pillSettings";
import type { TranscriptionSession } from "../stt/types";
import { nativePillAssistantPayload, shortenPrompt, startAssistantMainWindow } from "./mainWindow";
import { AgentRecordingStrategy } from "./recordingStrategy";
import { call, done, model, resetModel, text } from "./testSupport";
import { loadToolInfos } from "./tools";

vi.mock("../llm/chatClient", async (importOriginal) => (await import("./testSupport")).scriptedChatClient(await importOriginal()));

const NULL_COMMANDS = [
  "play_audio",
  "set_phase",
  "get_text_field_info",
  "reset_key_listener_state",
  "set_overlay_focusable",
  "sync_hotkey_combos",
  "paste",
  "user_set_one",
  "set_pill_window_size",
  "set_pill_hover_enabled",
  "set_pill_visibility",
  "notify_pill_style_info",
  "sync_native_pill_assistant",
  "surface_main_window",
];

function backEnd(): Record<string, unknown> {
  return {
    ...Object.fromEntries(NULL_COMMANDS.map((c) => [c, null])),
    start_recording: { sampleRate: 16000 },
    stop_recording: { samples: [0.1, 0.2, 0.3], sampleRate: 16000 },
    get_screen_context: { screenContext: null },
    get_current_app_info: { appId: "", appName: "", iconBase64: null, isSelf: false },
    conversation_create: { __echo: "conversation" },
    chat_message_create: { __echo: "message" },
  };
}

const session = (): TranscriptionSession =>
  ({
    supportsStreaming: () => false,
    setInterimResultCallback: () => undefined,
    onRecordingStart: async () => undefined,
    finalize: async () => ({ rawTranscript: "please say hello", metadata: {}, warnings: [] }),
    cleanup: () => undefined,
  }) as unknown as TranscriptionSession;

let stops: (() => void)[] = [];

async function setUp(options: { agentMode?: string } = {}) {
  vi.useFakeTimers();
  const { ipc } = freshWindow({ answers: backEnd() });
  window.localStorage.clear();
  setUpDictation({ key: null });
  arrangeState((s) => {
    s.local.assistantModeEnabled = true;
    s.settings.agentMode = { mode: options.agentMode ?? "api", selectedApiKeyId: "key-1", openclawGatewayUrl: null, openclawToken: null };
    s.apiKeyById["key-1"] = { id: "key-1", name: "k", provider: "openai-compatible", postProcessingModel: "m", keyFull: null, baseUrl: "http://127.0.0.1:9" } as never;
  });
  await loadToolInfos();
  setAgentStrategyFactory(() => new AgentRecordingStrategy());
  let now = 1_000_000;
  const controller = new DictationController({ now: () => now, createSession: session });
  stops = [controller.start(), startPillSettingsSync(), startAssistantMainWindow()];
  const wait = async (ms = 50) => {
    now += ms;
    await vi.advanceTimersByTimeAsync(ms);
  };
  await wait();
  return { ipc, wait };
}

const sizes = (ipc: FakeIpc) =>
  ipc
    .callsOf("set_pill_window_size")
    .map((c) => (c.args as { size: string }).size)
    .filter((size, i, all) => i === 0 || all[i - 1] !== size);
const created = (ipc: FakeIpc) => ipc.callsOf("chat_message_create").map((c) => (c.args as { message: { conversationId: string; role: string; content: string } }).message);
const pending = () => Object.values(getState().toolPermissionById).filter((p) => p.status === "pending");

beforeEach(() => resetModel());
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  setAgentStrategyFactory(null);
  vi.useRealTimers();
});

describe("the assistant's turn in the main window", () => {
  // No assistant hotkey is stored (it has no default): the pill's clicks alone start and stop the recording.
  it("the pill grows from compact to expanded to typing and back to dictation, keeping one conversation", async () => {
    const { ipc, wait } = await setUp();
    model([text("Hello!"), done]);
    ipc.emit("on-click-agent-talk", {});
    await wait();
    expect(getState().activeRecordingMode).toBe("agent");
    const conversationId = getState().pillConversationId!;
    expect(ipc.callsOf("conversation_create")).toHaveLength(1);
    expect(sizes(ipc)).toEqual(["dictation", "assistant_compact"]);

    ipc.emit("on-click-agent-talk", {});
    await wait(200);
    expect(created(ipc).map((m) => [m.role, m.content])).toEqual([
      ["user", "please say hello"],
      ["assistant", "Hello!"],
    ]);
    expect(sizes(ipc).at(-1)).toBe("assistant_expanded");
    // Nothing is pasted or stored as a dictation: the answer stays in the panel.
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(getState().activeRecordingMode).toBe("agent");

    ipc.emit("assistant-enable-type-mode", {});
    await wait();
    expect(sizes(ipc).at(-1)).toBe("assistant_typing");
    expect(ipc.callsOf("set_overlay_focusable").at(-1)!.args).toEqual({ focusable: true });

    ipc.emit("assistant-typed-message", { text: "and once more" });
    await wait(200);
    expect(created(ipc).filter((m) => m.role === "user").map((m) => [m.conversationId, m.content])).toEqual([
      [conversationId, "please say hello"],
      [conversationId, "and once more"],
    ]);
    expect(ipc.callsOf("conversation_create")).toHaveLength(1);

    ipc.emit("assistant-mode-close", {});
    await wait();
    expect(sizes(ipc)).toEqual(["dictation", "assistant_compact", "assistant_expanded", "assistant_typing", "dictation"]);
    expect(getState().pillConversationId).toBeNull();
    expect(getState().assistantInputMode).toBe("voice");
    expect(ipc.callsOf("set_overlay_focusable").at(-1)!.args).toEqual({ focusable: false });
  });

  it("a typed message without a pill conversation makes one first; a blank one is ignored", async () => {
    const { ipc, wait } = await setUp();
    model([text("ok"), done]);
    ipc.emit("assistant-typed-message", { text: "   " });
    await wait();
    expect(ipc.callsOf("conversation_create")).toHaveLength(0);
    ipc.emit("assistant-typed-message", { text: "hi there" });
    await wait(200);
    const conversation = (ipc.callsOf("conversation_create")[0].args as { conversation: { id: string; title: string } }).conversation;
    expect(conversation.title).toBe("New conversation");
    expect(getState().pillConversationId).toBe(conversation.id);
    expect(created(ipc)[0]).toMatchObject({ conversationId: conversation.id, role: "user", content: "hi there" });
  });

  it("a typed message whose run can't start stays stored, and the failure is logged", async () => {
    const { ipc, wait } = await setUp({ agentMode: "none" });
    ipc.emit("assistant-typed-message", { text: "hello" });
    await wait(200);
    expect(created(ipc).map((m) => m.content)).toEqual(["hello"]);
    expect(logMessages(ipc).some((m) => m.includes("Failed to send typed message: Error: No LLM provider configured"))).toBe(true);
  });

  it("the pill's Always allow decides the request and marks the tool in this window's storage", async () => {
    const { ipc, wait } = await setUp();
    model([call("a", "paste", { text: "Hi Sam", reason: "asked" }), done], [done]);
    ipc.emit("assistant-typed-message", { text: "greet Sam" });
    await wait(200);
    const [request] = pending();
    ipc.emit("overlay-resolve-permission", { permissionId: request.id, status: "allowed", alwaysAllow: true });
    await wait(1000);
    expect(ipc.callsOf("paste").map((c) => c.args)).toEqual([{ text: "Hi Sam", keybind: null }]);
    expect(window.localStorage.getItem("tool_always_allow:paste")).toBe("true");
  });

  it("a spoken request whose run can't start shows the failure as a notice, and the assistant stays open", async () => {
    const { ipc, wait } = await setUp({ agentMode: "none" });
    ipc.emit("on-click-agent-talk", {});
    await wait();
    ipc.emit("on-click-agent-talk", {});
    await wait(200);
    const toasts = ipc
      .callsOf("plugin:event|emit_to")
      .map((c) => c.args as { event: string; payload: { toast?: { title: string; message: string } } })
      .filter((a) => a.event === "toast")
      .map((a) => a.payload.toast);
    expect(toasts).toContainEqual(expect.objectContaining({ title: "Chat request failed", message: "No LLM provider configured" }));
    expect(getState().activeRecordingMode).toBe("agent");
    expect(getState().pillConversationId).not.toBeNull();
  });

  it("an agent recording with assistant mode off is refused with the settings action", () => {
    freshWindow();
    expect(new AgentRecordingStrategy().validateAvailability()).toEqual({
      title: "Agent mode disabled",
      body: "Enable agent mode in settings to use this feature.",
      action: "open_agent_settings",
    });
  });
});

// ---- the native pill's mirror ------------------------------------------------------------------------------

const message = (id: string, role: string, content: string, metadata: ChatMessage["metadata"] = null): ChatMessage => ({
  id,
  conversationId: "c",
  role,
  content,
  createdAt: `2026-01-01T00:00:0${id.length}.000Z`,
  metadata,
});

function stateWith(messages: ChatMessage[], change: (s: ClientState) => void = () => undefined): ClientState {
  const s = createDefaultState();
  s.activeRecordingMode = "agent";
  s.pillConversationId = "c";
  for (const m of messages) s.chatMessageById[m.id] = m;
  s.chatMessageIdsByConversationId.c = messages.map((m) => m.id);
  s.toolInfoById.paste = { id: "paste", description: "Paste text", instructions: "", schema: {} };
  change(s);
  return s;
}

describe("the native pill's mirror", () => {
  it("lists the panel's messages, the streaming entry and the open requests, its keys in order", () => {
    const twelve = "one two three four five six seven eight nine ten eleven twelve";
    const s = stateWith(
      [
        message("u", "user", `  ${twelve.replace(" five", "\n five")}  `),
        message("t", "system", "{}", { type: "tool-result", toolCallId: "a", toolName: "paste", reason: "asked" }),
        message("ab", "assistant", ""),
        message("as", "assistant", ""),
      ],
      (st) => {
        st.streamingMessageById.as = { toolCalls: [{ toolCallId: "b", toolName: "paste", done: false }], reasoning: "", isStreaming: false };
        st.toolPermissionById.p = { id: "p", toolId: "paste", params: { text: "x", reason: "r" }, status: "pending", conversationId: "c", createdAt: 1 };
        st.toolPermissionById.q = { id: "q", toolId: "paste", params: {}, status: "denied", conversationId: "c", createdAt: 1 };
        st.toolPermissionById.o = { id: "o", toolId: "paste", params: {}, status: "pending", conversationId: "other", createdAt: 1 };
      },
    );
    const payload = nativePillAssistantPayload(s);
    expect(Object.keys(payload)).toEqual(["type", "active", "input_mode", "compact", "conversation_id", "user_prompt", "messages", "streaming", "permissions"]);
    expect(payload).toEqual({
      type: "assistant_state",
      active: true,
      input_mode: "voice",
      compact: false,
      conversation_id: "c",
      user_prompt: "one two three four ... eight nine ten eleven twelve",
      messages: [
        { id: "t", content: "{}", is_error: true, is_tool_result: true, tool_name: "paste", tool_description: "Paste text", reason: "asked" },
        { id: "as", content: null, is_error: false, is_tool_result: false, tool_name: null, tool_description: null, reason: null },
      ],
      streaming: { message_id: "as", tool_calls: [{ id: "b", name: "paste", done: false }], reasoning: "", is_streaming: false },
      permissions: [{ id: "p", tool_name: "paste", description: "Paste text", reason: null }],
    });
  });

  it.each([
    ["an empty conversation in voice mode is compact", [], "voice", true],
    ["an empty conversation in typing mode is not", [], "type", false],
    ["a conversation with a message is not", [message("u", "user", "hi")], "voice", false],
  ] as const)("%s", (_name, messages, mode, compact) => {
    const payload = nativePillAssistantPayload(stateWith([...messages], (s) => void (s.assistantInputMode = mode)));
    expect(payload.compact).toBe(compact);
    expect(payload.user_prompt).toBe(messages.length ? "hi" : null);
  });

  it("a request of nine words is shown whole", () => {
    expect(shortenPrompt("a b c d e f g h i")).toBe("a b c d e f g h i");
    expect(shortenPrompt("a b c d e f g h i j", "...")).toBe("a b c d...f g h i j");
  });

  it("is sent as JSON text whenever an input changes, and its failures are ignored", async () => {
    const { ipc, wait } = await setUp();
    const before = ipc.callsOf("sync_native_pill_assistant").length;
    ipc.answers.sync_native_pill_assistant = { __error: "gone" };
    arrangeState((s) => void (s.activeRecordingMode = "agent"));
    await wait();
    const sent = ipc.callsOf("sync_native_pill_assistant").slice(before);
    expect(sent).toHaveLength(1);
    expect(JSON.parse((sent[0].args as { payload: string }).payload)).toMatchObject({ type: "assistant_state", active: true, compact: true });
    arrangeState((s) => void (s.overlayPhase = "recording"));
    await wait();
    expect(ipc.callsOf("sync_native_pill_assistant").slice(before)).toHaveLength(1);
  });
});
