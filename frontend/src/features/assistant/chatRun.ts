// One request of the assistant: the user's message stored, then the chat agent run on the conversation.

/** Stores the user's message and runs the chat agent; resolves when the run has finished. */
export async function sendChatMessage(conversationId: string, text: string): Promise<void> {
  void conversationId;
  void text;
  throw new Error("No LLM provider configured");
}
