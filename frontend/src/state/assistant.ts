// Store changes of the assistant: the tool definitions, the permission requests of tool calls, the
// streaming entries and store-only assistant message of a run, and the pill's conversation and input mode.
import type { ChatMessage } from "../types/records";
import { updateState } from "./store";

export type ToolScope = "pill" | "chat";

/** A tool the model is offered; its id is also its name for the model. */
export interface ToolInfo {
  id: string;
  description: string;
  instructions: string;
  schema: Record<string, unknown>;
  scope?: ToolScope;
}

export type ToolPermissionStatus = "pending" | "allowed" | "denied";

/** A request to run one tool call, as the store holds it (in memory only; never removed). */
export interface ToolPermission {
  id: string;
  toolId: string;
  /** The call's parameters with the model's `reason` added under `reason`. */
  params: Record<string, unknown>;
  status: ToolPermissionStatus;
  conversationId: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
}

export interface StreamingToolCall {
  toolCallId: string;
  toolName: string;
  done: boolean;
}

/** What the views show of the assistant message a run is producing. */
export interface StreamingEntry {
  toolCalls: StreamingToolCall[];
  reasoning: string;
  isStreaming: boolean;
}

export function mergeToolInfos(infos: readonly ToolInfo[]): void {
  updateState((state) => {
    for (const info of infos) state.toolInfoById[info.id] = info;
  });
}

export function putToolPermission(permission: ToolPermission): void {
  updateState((state) => {
    state.toolPermissionById[permission.id] = permission;
  });
}

/** Decides a request only while it is pending; answers whether it changed. */
export function decideToolPermission(id: string, status: "allowed" | "denied"): boolean {
  let changed = false;
  updateState((state) => {
    const permission = state.toolPermissionById[id];
    if (!permission || permission.status !== "pending") return;
    permission.status = status;
    changed = true;
  });
  return changed;
}

/** A new assistant message kept in the store only, appended to its conversation, with its streaming entry. */
export function beginStreamingMessage(message: ChatMessage): void {
  updateState((state) => {
    state.chatMessageById[message.id] = message;
    const ids = state.chatMessageIdsByConversationId[message.conversationId] ?? [];
    state.chatMessageIdsByConversationId[message.conversationId] = [...ids, message.id];
    state.streamingMessageById[message.id] = { toolCalls: [], reasoning: "", isStreaming: true };
  });
}

export function appendStreamingText(messageId: string, text: string): void {
  updateState((state) => {
    const message = state.chatMessageById[messageId];
    if (message) message.content += text;
  });
}

export function addStreamingToolCall(messageId: string, toolCallId: string, toolName: string): void {
  updateState((state) => {
    const entry = state.streamingMessageById[messageId];
    if (!entry) return;
    entry.isStreaming = false;
    entry.toolCalls.push({ toolCallId, toolName, done: false });
  });
}

export function markStreamingToolCallDone(messageId: string, toolCallId: string): void {
  updateState((state) => {
    const call = state.streamingMessageById[messageId]?.toolCalls.find((c) => c.toolCallId === toolCallId);
    if (call) call.done = true;
  });
}

/** The stored form of a message replaces the store's; its streaming entry goes. */
export function replaceStreamedMessage(message: ChatMessage): void {
  updateState((state) => {
    state.chatMessageById[message.id] = message;
    delete state.streamingMessageById[message.id];
  });
}

export function dropStreamingEntry(messageId: string): void {
  updateState((state) => {
    delete state.streamingMessageById[messageId];
  });
}

export function setPillConversationId(id: string | null): void {
  updateState((state) => {
    state.pillConversationId = id;
  });
}

export function setAssistantInputMode(mode: "voice" | "type"): void {
  updateState((state) => {
    state.assistantInputMode = mode;
  });
}
