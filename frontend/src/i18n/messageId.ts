// Message ids: the snake_case slug of a text's English wording, cut at 60 characters.
export function messageIdOf(text: string): string {
  let id = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  id = id.slice(0, 60);
  return id.replace(/_$/, "");
}

export interface TextDescriptor {
  id: string;
  defaultMessage: string;
}

/**
 * A view text kept in a table or a constant before it is shown (navigation entries, select options,
 * failure texts). The message check reads the literal, so it must be written here, not built.
 */
export function defineMessage(text: string): TextDescriptor {
  return { id: messageIdOf(text), defaultMessage: text };
}
