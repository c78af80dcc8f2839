// Message ids: the snake_case slug of a text's English wording, cut at 60 characters.
export function messageIdOf(text: string): string {
  let id = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  id = id.slice(0, 60);
  return id.replace(/_$/, "");
}
