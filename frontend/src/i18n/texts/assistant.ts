// Texts of the assistant outside its views: the title of a conversation it starts and the tools' titles,
// which the chats page and the pill show beside each tool outcome and permission request.
export const TEXTS: readonly string[] = ["New conversation", "Paste text", "Read screen context", "End conversation", "Run terminal command"];
