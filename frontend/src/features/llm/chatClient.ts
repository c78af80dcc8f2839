// What the assistant uses of the language-model clients: the client of a chosen key and the chat turn's
// message, event and tool forms.
export { apiKeyRecordOf, createTextGenerationRepository } from "./providers/factory";
export type { ChatEvent, ChatInput, ChatMessageInput, ToolCall } from "./providers/types";
