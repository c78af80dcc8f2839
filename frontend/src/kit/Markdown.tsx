// Markdown from outside the program (release notes and the assistant's answers): GitHub's
// extensions, raw HTML never rendered, and links only to web and mail addresses, opened in the browser.
// The renderer loads at the first use; until it is in, the text shows as it came.
import { lazy, Suspense } from "react";

const MarkdownView = lazy(() => import("./MarkdownView"));

export function Markdown({ text }: { text: string }) {
  return (
    <Suspense fallback={<span style={{ whiteSpace: "pre-wrap" }}>{text}</span>}>
      <MarkdownView text={text} />
    </Suspense>
  );
}
