// Markdown from outside the program (release notes; the assistant's answers will use it too): GitHub's
// extensions, raw HTML never rendered, and links only to web and mail addresses, opened in the browser.
import { Link } from "@mui/material";
import ReactMarkdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { invokeCommand } from "../bridge/ipc";
import { getLogger } from "../bridge/logger";

const SAFE_LINK = /^(https?:|mailto:)/i;

export function safeLink(url: string): string {
  return SAFE_LINK.test(url.trim()) ? url.trim() : "";
}

export function Markdown({ text }: { text: string }) {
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
