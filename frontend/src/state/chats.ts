// Store changes of the assistant's conversations and their messages. Each action asks the back end first
// and changes the store only once it has answered, so a failed command leaves the store as it was.
import type { ChatMessage, Conversation } from "../types/records";
import { getChatMessageRepository, getConversationRepository } from "../repos";
import { createDefaultState } from "./clientState";
import { updateState } from "./store";

/** Lists the conversations into the store; the chats page's order is the back end's. */
export async function loadConversations(): Promise<Conversation[]> {
  updateState((state) => {
    state.chat.status = "loading";
  });
  let conversations: Conversation[];
  try {
    conversations = await getConversationRepository().listConversations();
  } catch (error) {
    console.error("Failed to load conversations", error);
    updateState((state) => {
      state.chat.status = "error";
    });
    throw error;
  }
  updateState((state) => {
    for (const conversation of conversations) state.conversationById[conversation.id] = conversation;
    state.chat.conversationIds = conversations.map((c) => c.id);
    state.chat.status = "success";
  });
  return conversations;
}

/** Stores a new conversation and puts it at the head of the list. */
export async function startConversation(conversation: Conversation): Promise<Conversation> {
  const stored = await getConversationRepository().createConversation(conversation);
  updateState((state) => {
    state.conversationById[stored.id] = stored;
    state.chat.conversationIds = [stored.id, ...state.chat.conversationIds.filter((id) => id !== stored.id)];
  });
  return stored;
}

/** Deletes a conversation (the back end deletes its messages) and forgets it and its messages. */
export async function removeConversation(id: string): Promise<void> {
  await getConversationRepository().deleteConversation(id);
  updateState((state) => {
    delete state.conversationById[id];
    state.chat.conversationIds = state.chat.conversationIds.filter((other) => other !== id);
    for (const messageId of state.chatMessageIdsByConversationId[id] ?? []) delete state.chatMessageById[messageId];
    delete state.chatMessageIdsByConversationId[id];
  });
}

/** Loads a conversation's messages; its list becomes exactly the stored ones, oldest first. */
export async function loadChatMessages(conversationId: string): Promise<ChatMessage[]> {
  const messages = await getChatMessageRepository().listChatMessages(conversationId);
  // A stable sort: messages of the same instant keep the back end's order.
  const ordered = [...messages].sort((a, b) => a.createdAt.localeCompare(b.createdAt));
  updateState((state) => {
    for (const message of messages) state.chatMessageById[message.id] = message;
    state.chatMessageIdsByConversationId[conversationId] = ordered.map((m) => m.id);
  });
  return ordered;
}

/** Stores a message and appends it to its conversation's list. */
export async function appendChatMessage(message: ChatMessage): Promise<ChatMessage> {
  const stored = await getChatMessageRepository().createChatMessage(message);
  updateState((state) => {
    state.chatMessageById[stored.id] = stored;
    const ids = state.chatMessageIdsByConversationId[stored.conversationId] ?? [];
    if (!ids.includes(stored.id)) ids.push(stored.id);
    state.chatMessageIdsByConversationId[stored.conversationId] = ids;
  });
  return stored;
}

/** The chats page's list back to its default (the records stay). */
export function resetChatList(): void {
  updateState((state) => {
    state.chat = createDefaultState().chat;
  });
}
