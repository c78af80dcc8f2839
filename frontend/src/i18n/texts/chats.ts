// Texts of the chats page, the Apps page and the assistant's panel in the pill.
export const TEXTS: readonly string[] = [
  // the chats page
  "New chat",
  "No conversations",
  "Conversation options",
  "Start a conversation to get things going",
  "Create new chat",
  "New conversation",
  "No messages yet",
  "Send",
  // shared by the chats page and the pill's panel; "Thinking" and "Type a message..." are catalogued
  // under their corrected wording
  "Used {tool}",
  "Using {tool}…",
  "Parameters",
  "Deny",
  "Allow",
  "Always allow",
  // the Apps page
  "Configure MCP servers and integrations.",
  // the pill's panel
  "What can I help you with?",
  "Close assistant",
  "Open in main window",
  "Your request",
];
