// The conversation and message actions change the store only once the back end has answered.
import { describe, expect, it, vi } from "vitest";
import { getState } from "./store";
import { arrangeState } from "./testing";
import { deferred, fails } from "../test/fakeIpc";
import { freshWindow } from "../test/harness";
import { appendChatMessage, loadChatMessages, loadConversations, removeConversation, startConversation } from "./chats";

const T0 = Date.UTC(2026, 0, 2, 3, 4, 5);
const stored = (id: string, at: number) => ({ id, title: id, createdAt: at, updatedAt: at });
const wireMessage = (id: string, at: number, extra: Record<string, unknown> = {}) => ({
  id,
  conversationId: "c1",
  role: "user",
  content: id,
  createdAt: at,
  metadata: null,
  ...extra,
});
const snapshot = () => {
  const { conversationById, chat, chatMessageById, chatMessageIdsByConversationId } = getState();
  return { conversationById, chat, chatMessageById, chatMessageIdsByConversationId };
};

describe("conversation actions", () => {
  it("loads in the back end's order and merges; a failed load sets error, logs and passes the failure on", async () => {
    const { ipc } = freshWindow({ answers: { conversation_list: [stored("new", T0 + 1), stored("old", T0)] } });
    const pending = deferred();
    ipc.gates.conversation_list = [pending.promise];
    const loading = loadConversations();
    expect(getState().chat.status).toBe("loading");
    pending.resolve(null);
    await loading;
    expect(getState().chat).toEqual({ conversationIds: ["new", "old"], status: "success" });
    expect(getState().conversationById.old).toEqual({ id: "old", title: "old", createdAt: new Date(T0).toISOString(), updatedAt: new Date(T0).toISOString() });

    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    ipc.answers.conversation_list = fails("database is locked");
    await expect(loadConversations()).rejects.toBe("database is locked");
    expect(errors.mock.calls[0][0]).toBe("Failed to load conversations");
    expect(getState().chat).toEqual({ conversationIds: ["new", "old"], status: "error" });
    expect(Object.keys(getState().conversationById)).toEqual(["new", "old"]);
    errors.mockRestore();
  });

  it("start puts the stored conversation first; remove drops it with its messages; failures change nothing", async () => {
    const { ipc } = freshWindow({
      answers: {
        conversation_list: [stored("a", T0)],
        conversation_create: (args: { conversation: unknown }) => args.conversation,
        conversation_delete: null,
        chat_message_list: [wireMessage("m1", T0), wireMessage("m2", T0 + 5)],
      },
    });
    await loadConversations();
    await loadChatMessages("c1");
    const iso = new Date(T0 + 9).toISOString();
    const made = await startConversation({ id: "c1", title: "New conversation", createdAt: iso, updatedAt: iso });
    expect(made.createdAt).toBe(iso);
    expect((ipc.callsOf("conversation_create")[0].args as { conversation: unknown }).conversation).toEqual({
      id: "c1",
      title: "New conversation",
      createdAt: T0 + 9,
      updatedAt: T0 + 9,
    });
    expect(getState().chat.conversationIds).toEqual(["c1", "a"]);

    const before = snapshot();
    ipc.answers.conversation_create = fails("UNIQUE constraint failed: conversations.id");
    await expect(startConversation({ id: "c2", title: "x", createdAt: iso, updatedAt: iso })).rejects.toBe("UNIQUE constraint failed: conversations.id");
    ipc.answers.conversation_delete = fails("disk I/O error");
    await expect(removeConversation("c1")).rejects.toBe("disk I/O error");
    expect(snapshot()).toEqual(before);

    ipc.answers.conversation_delete = null;
    await removeConversation("c1");
    expect(ipc.callsOf("conversation_delete").at(-1)?.args).toEqual({ id: "c1" });
    expect(getState().chat.conversationIds).toEqual(["a"]);
    expect(getState().conversationById.c1).toBeUndefined();
    expect(getState().chatMessageById).toEqual({});
    expect(getState().chatMessageIdsByConversationId).not.toHaveProperty("c1");
  });
});

describe("message actions", () => {
  it("a load lists the stored messages by time, ties in the listed order, and replaces the list", async () => {
    const { ipc } = freshWindow({
      answers: {
        chat_message_list: [
          wireMessage("late", T0 + 2000),
          wireMessage("tie-1", T0),
          wireMessage("tie-2", T0, { role: "system", metadata: '{"type":"tool-result","toolCallId":"t1","toolName":"paste"}' }),
        ],
      },
    });
    // An unlisted message (one still being produced) leaves the list but stays in the map.
    arrangeState((s) => {
      s.chatMessageIdsByConversationId.c1 = ["streaming"];
    });
    await loadChatMessages("c1");
    expect(getState().chatMessageIdsByConversationId.c1).toEqual(["tie-1", "tie-2", "late"]);
    expect(getState().chatMessageById["tie-2"].metadata).toEqual({ type: "tool-result", toolCallId: "t1", toolName: "paste" });
    expect(getState().chatMessageById["tie-1"].metadata).toBeNull();
    expect((ipc.callsOf("chat_message_list")[0].args as object)).toEqual({ conversationId: "c1" });
  });

  it.each([
    ["metadata that is not JSON", [wireMessage("m1", T0, { metadata: "{broken" })], undefined],
    ["a failed command", fails("no such table: chat_messages"), "no such table: chat_messages"],
  ])("%s fails the load and leaves the store as it was", async (_name, answer, text) => {
    freshWindow({ answers: { chat_message_list: answer } });
    arrangeState((s) => {
      s.chatMessageIdsByConversationId.c1 = ["kept"];
    });
    const before = snapshot();
    const load = loadChatMessages("c1");
    if (text === undefined) await expect(load).rejects.toBeInstanceOf(SyntaxError);
    else await expect(load).rejects.toBe(text);
    expect(snapshot()).toEqual(before);
  });

  it("append starts or extends the conversation's list with the stored message; a failed create adds nothing", async () => {
    const { ipc } = freshWindow({ answers: { chat_message_create: (args: { message: unknown }) => args.message } });
    const message = (id: string, at: number) => ({
      id,
      conversationId: "c9",
      role: "assistant",
      content: "",
      createdAt: new Date(at).toISOString(),
      metadata: { type: "reasoning", toolCalls: [{ id: "t1", name: "paste", arguments: { text: "x" } }] },
    });
    await appendChatMessage(message("m1", T0));
    await appendChatMessage(message("m2", T0 + 1));
    expect(getState().chatMessageIdsByConversationId.c9).toEqual(["m1", "m2"]);
    expect((ipc.callsOf("chat_message_create")[0].args as { message: { metadata: unknown; createdAt: unknown } }).message).toMatchObject({
      createdAt: T0,
      metadata: '{"type":"reasoning","toolCalls":[{"id":"t1","name":"paste","arguments":{"text":"x"}}]}',
    });
    expect(getState().chatMessageById.m2.metadata).toEqual(message("m2", 0).metadata);

    const before = snapshot();
    ipc.answers.chat_message_create = fails("FOREIGN KEY constraint failed");
    await expect(appendChatMessage(message("m3", T0 + 2))).rejects.toBe("FOREIGN KEY constraint failed");
    expect(snapshot()).toEqual(before);
  });
});
