// Release notes come from outside: no raw HTML, no script links, and links leave through the opener.
import { fireEvent, render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { freshWindow, settle } from "../test/harness";
import { Markdown } from "./Markdown";
import { safeLink } from "./MarkdownView";

describe("release notes", () => {
  it("render no raw HTML and no javascript: link", async () => {
    const view = render(<Markdown text={"Hi <img src=x onerror=alert(1)> [x](javascript:alert(1)) [ok](https://example.com/a)\n\n| a |\n|---|\n| b |"} />);
    await waitFor(() => expect(view.container.querySelector("table")).not.toBeNull());
    expect(view.container.querySelector("img")).toBeNull();
    expect(view.container.innerHTML).not.toContain("onerror");
    expect([...view.container.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["https://example.com/a"]);
    expect(view.container.querySelector("table")).not.toBeNull();
  });

  it.each([
    ["https://example.com", "https://example.com"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["javascript:alert(1)", ""],
    [" JavaScript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["/relative", ""],
  ])("keeps %s as %j", (url, kept) => expect(safeLink(url)).toBe(kept));

  it("opens a link in the browser, not in the window", async () => {
    const { ipc } = freshWindow({ answers: { "plugin:opener|open_url": null } });
    const view = render(<Markdown text="[site](https://example.com/notes)" />);
    await waitFor(() => expect(view.container.querySelector("a")).not.toBeNull());
    fireEvent.click(view.container.querySelector("a")!);
    await settle();
    expect(ipc.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: "https://example.com/notes" }]);
  });
});
