// What the main window does for the assistant beside the dictation controller: typed requests and
// permission decisions that arrive from the pill, and the mirror of the assistant's state handed to the
// back end for a native pill.
import { invokeCommand, listenEvent } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import type { ClientState } from "../../state/clientState";
import { getState, subscribeState } from "../../state/store";
import type { ChatMessage } from "../../types/records";
import { deepEqual } from "../../utils/deepEqual";
import { sendChatMessage } from "./chatRun";
import { resolveToolPermission } from "./permissions";
import { startPillConversation } from "./recordingStrategy";

/** A request as the pill shows it: whole up to 9 words, else its first 4 words, the gap, its last 5. */
export function shortenPrompt(text: string, gap = " ... "): string {
  const words = text.split(/\s+/).filter(Boolean);
  if (words.length <= 9) return words.join(" ");
  return `${words.slice(0, 4).join(" ")}${gap}${words.slice(-5).join(" ")}`;
}

export async function onTypedMessage(payload: { text?: unknown } | null): Promise<void> {
  const text = typeof payload?.text === "string" ? payload.text : "";
  if (!text.trim()) return;
  const log = getLogger();
  const conversationId = getState().pillConversationId ?? (await startPillConversation());
  log.info(`Typed assistant request of ${text.length} characters`);
  // Not awaited: the pill may send the next request while this one runs.
  sendChatMessage(conversationId, text).catch((error) => log.error(`Failed to send typed message: ${String(error)}`));
}

export function onResolvePermission(payload: { permissionId?: unknown; status?: unknown; alwaysAllow?: unknown } | null): void {
  const { permissionId, status, alwaysAllow } = payload ?? {};
  if (typeof permissionId !== "string" || (status !== "allowed" && status !== "denied")) return;
  resolveToolPermission(permissionId, status, alwaysAllow === true);
}

// ---- the native pill's mirror ------------------------------------------------------------------------

const pendingOf = (state: ClientState, conversationId: string | null) =>
  conversationId ? Object.values(state.toolPermissionById).filter((p) => p.status === "pending" && p.conversationId === conversationId) : [];

/** The messages of a conversation that the pill's panel lists: no user messages, no blank finished answers. */
export function pillListedMessages(state: ClientState, conversationId: string | null): ChatMessage[] {
  if (!conversationId) return [];
  return (state.chatMessageIdsByConversationId[conversationId] ?? [])
    .map((id) => state.chatMessageById[id])
    .filter((m): m is ChatMessage => Boolean(m))
    .filter((m) => m.role !== "user" && !(m.role === "assistant" && !m.content.trim() && !state.streamingMessageById[m.id]));
}

const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);

/** The assistant's state for a native pill, its keys in this order. */
export function nativePillAssistantPayload(state: ClientState) {
  const conversationId = state.pillConversationId ?? null;
  const inputMode = state.assistantInputMode ?? "voice";
  const messages = conversationId
    ? (state.chatMessageIdsByConversationId[conversationId] ?? []).map((id) => state.chatMessageById[id]).filter((m): m is ChatMessage => Boolean(m))
    : [];
  const permissions = pendingOf(state, conversationId);
  const lastUser = [...messages].reverse().find((m) => m.role === "user");
  const prompt = lastUser ? shortenPrompt(lastUser.content, " ... ") : "";
  const streamingId = [...messages].reverse().find((m) => state.streamingMessageById[m.id])?.id;
  const streaming = streamingId ? state.streamingMessageById[streamingId] : null;
  return {
    type: "assistant_state",
    active: state.activeRecordingMode === "agent",
    input_mode: inputMode,
    compact: inputMode !== "type" && messages.length === 0 && permissions.length === 0,
    conversation_id: conversationId,
    user_prompt: prompt || null,
    messages: pillListedMessages(state, conversationId).map((m) => {
      const toolName = textOrNull(m.metadata?.toolName);
      return {
        id: m.id,
        content: m.content || null,
        is_error: m.role === "system",
        is_tool_result: m.metadata?.type === "tool-result",
        tool_name: toolName,
        tool_description: (toolName && state.toolInfoById[toolName]?.description) || null,
        reason: textOrNull(m.metadata?.reason),
      };
    }),
    streaming:
      streamingId && streaming
        ? {
            message_id: streamingId,
            tool_calls: streaming.toolCalls.map((c) => ({ id: c.toolCallId, name: c.toolName, done: c.done })),
            reasoning: streaming.reasoning,
            is_streaming: streaming.isStreaming,
          }
        : null,
    permissions: permissions.map((p) => ({ id: p.id, tool_name: p.toolId, description: state.toolInfoById[p.toolId]?.description ?? null, reason: null })),
  };
}

const MIRROR_INPUTS = [
  "activeRecordingMode",
  "assistantInputMode",
  "pillConversationId",
  "chatMessageById",
  "chatMessageIdsByConversationId",
  "toolPermissionById",
  "toolInfoById",
  "streamingMessageById",
] as const;

export function startNativePillAssistantMirror(): () => void {
  let sent: unknown[] | null = null;
  const push = (state: ClientState) => {
    const inputs = MIRROR_INPUTS.map((key) => state[key]);
    if (sent && deepEqual(sent, inputs)) return;
    sent = inputs;
    invokeCommand("sync_native_pill_assistant", { payload: JSON.stringify(nativePillAssistantPayload(state)) }).catch(() => undefined);
  };
  push(getState());
  return subscribeState((state) => push(state));
}

/** Starts the assistant's side of the main window; the answer stops it. */
export function startAssistantMainWindow(): () => void {
  const log = getLogger();
  const stops: (() => void)[] = [startNativePillAssistantMirror()];
  let gone = false;
  const on = <P>(event: string, handler: (payload: P) => unknown) => {
    listenEvent<P>(event, (payload) => {
      Promise.resolve()
        .then(() => handler(payload))
        .catch((error) => log.error(`Failed to handle ${event}: ${String(error)}`));
    }).then(
      (stop) => (gone ? stop() : stops.push(stop)),
      (error) => log.error(`Failed to listen for ${event}:`, error),
    );
  };
  on("assistant-typed-message", onTypedMessage);
  on("overlay-resolve-permission", onResolvePermission);
  return () => {
    gone = true;
    for (const stop of stops.splice(0)) stop();
  };
}
