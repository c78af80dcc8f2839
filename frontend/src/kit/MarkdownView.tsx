// The renderer behind `Markdown`: a module of its own, loaded at its first use, so a window that shows
// no Markdown yet (the pill until the assistant answers, the main window until a chat or the release
// notes open) never evaluates the parser and its extensions.
import { Link } from "@mui/material";
import ReactMarkdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { invokeCommand } from "../bridge/ipc";
import { getLogger } from "../bridge/logger";

const SAFE_LINK = /^(https?:|mailto:)/i;

export function safeLink(url: string): string {
  return SAFE_LINK.test(url.trim()) ? url.trim() : "";
}

export default function MarkdownView({ text }: { text: string }) {
  return (
    <ReactMarkdown
      remarkPlugins={[remarkGfm]}
      skipHtml
      urlTransform={safeLink}
      components={{
        a: ({ href, children }) =>
          href ? (
            <Link
              href={href}
              onClick={(event) => {
                event.preventDefault();
                invokeCommand("plugin:opener|open_url", { url: href }).catch((error: unknown) => getLogger().error("Failed to open link", error));
              }}
            >
              {children}
            </Link>
          ) : (
            <>{children}</>
          ),
      }}
    >
      {text}
    </ReactMarkdown>
  );
}
