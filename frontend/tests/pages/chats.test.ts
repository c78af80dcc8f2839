// The chats page, the Apps page and the assistant's panel in the pill, in the built bundle: the list and
// its selection in the URL, what an answer from outside may not render, the permission cards, and the
// pictures of the page and of the panel's three forms.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, rmSync } from "node:fs";
import { resolve } from "node:path";
import { AppPage, shootPage, startRig, type Rig } from "./harness";
import { buildTestEntry } from "./testEntry";
import { createDefaultState } from "../../src/state/clientState";
import { LOCAL_STATE_KEY } from "../../src/state/store";

const NOW = Date.now();
const conversation = (id: string, title: string, at: number) => ({ id, title, createdAt: at, updatedAt: at });
const message = (id: string, conversationId: string, role: string, content: string, at: number, metadata: unknown = null) => ({
  id,
  conversationId,
  role,
  content,
  createdAt: at,
  metadata: metadata === null ? null : JSON.stringify(metadata),
});
const CHAT_ANSWERS = { conversation_create: { __echo: "conversation" }, conversation_delete: null, chat_message_list: [] };

/** Turns assistant mode on in the page's stored state and loads the page again. */
async function withAssistantMode(app: AppPage) {
  const stored = JSON.stringify({ state: { local: { ...createDefaultState().local, assistantModeEnabled: true } }, version: 0 });
  await app.page.evaluate(([key, value]) => localStorage.setItem(key, value), [LOCAL_STATE_KEY, stored] as const);
  await app.page.reload();
}

const rows = (app: AppPage) => app.page.getByTestId("conversation-row");
const selectedId = (app: AppPage) => new URL(app.page.url()).searchParams.get("id");

describe("the chats page", () => {
  let rig: Rig;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(async () => {
    await rig?.close();
  });

  it("with an empty database says so in the list and the view, dark and light", { timeout: 90_000 }, async () => {
    await shootPage(rig, "/dashboard/chats", "chats-empty", {
      answers: { conversation_list: [] },
      prepare: async (app) => {
        await expect.poll(() => app.page.getByTestId("conversation-list").textContent()).toBe("No conversations");
        await expect.poll(() => app.page.getByTestId("chats-empty-view").textContent()).toContain("Start a conversation to get things going");
        expect(await app.page.getByRole("button", { name: "Create new chat" }).count()).toBe(1);
      },
    });
  });

  it("is in the navigation only with assistant mode on; New chat puts each conversation first and selects it; Delete selects the next", { timeout: 60_000 }, async () => {
    const app = await AppPage.open(rig, "/dashboard", { answers: { conversation_list: [], ...CHAT_ANSWERS } });
    try {
      await app.heading().waitFor();
      expect(await app.navigation().getByRole("button", { name: "Chats" }).count()).toBe(0);
      await withAssistantMode(app);
      await app.openNavEntry("Chats");
      await expect.poll(() => app.page.getByTestId("conversation-list").textContent()).toBe("No conversations");

      await app.page.getByRole("button", { name: "New chat", exact: true }).click();
      await expect.poll(() => rows(app).count()).toBe(1);
      const first = selectedId(app);
      await app.page.getByRole("button", { name: "New chat", exact: true }).click();
      await expect.poll(() => rows(app).count()).toBe(2);
      await expect.poll(() => rows(app).first().getAttribute("data-id")).not.toBe(first);
      const second = await rows(app).first().getAttribute("data-id");
      expect(selectedId(app)).toBe(second);
      expect(await rows(app).allTextContents()).toEqual(["New conversationJust now", "New conversationJust now"]);
      expect(await rows(app).first().getAttribute("class")).toContain("Mui-selected");
      expect(await app.page.getByText("No messages yet").count()).toBe(1);
      const created = (await app.calls("conversation_create")).map((c) => (c.args as { conversation: { id: string; createdAt: number; updatedAt: number } }).conversation);
      expect(created.map((c) => c.id)).toEqual([first, second]);
      expect(created.every((c) => c.createdAt === c.updatedAt)).toBe(true);

      // The row's menu, opened from the three-dot button shown over it.
      const deleteRow = async (index: number) => {
        await rows(app).nth(index).hover();
        await app.page.getByRole("button", { name: "Conversation options" }).nth(index).click();
        await app.page.getByRole("menuitem", { name: "Delete" }).click();
      };
      await deleteRow(0);
      await expect.poll(() => rows(app).count()).toBe(1);
      await expect.poll(() => selectedId(app)).toBe(first);
      await deleteRow(0);
      await expect.poll(() => app.page.getByTestId("chats-empty-view").count()).toBe(1);
      expect(selectedId(app)).toBeNull();
      expect((await app.calls("conversation_delete")).map((c) => c.args)).toEqual([{ id: second }, { id: first }]);
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });

  it("renders an answer's Markdown without its raw HTML or a javascript: link; a 30 s old conversation reads Just now", { timeout: 60_000 }, async () => {
    const hostile = "Look: <img src=x onerror=alert(1)> and [x](javascript:alert(1)) and [site](https://example.com/a)\n\n| a | b |\n|---|---|\n| 1 | 2 |";
    const now = Date.now();
    const app = await AppPage.open(rig, "/dashboard/chats", {
      answers: {
        ...CHAT_ANSWERS,
        conversation_list: [conversation("c1", "Hostile", now - 30_000), conversation("c0", "Older", now - 2 * 3_600_000 - 60_000)],
        chat_message_list: {
          __byArg: "conversationId",
          answers: {
            c1: [message("m1", "c1", "user", "show me", NOW - 30_000), message("m2", "c1", "assistant", hostile, NOW - 29_000)],
            c0: [],
          },
        },
        "plugin:opener|open_url": null,
      },
    });
    const dialogs: string[] = [];
    app.page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    try {
      await expect.poll(() => selectedId(app)).toBe("c1");
      expect(await app.page.getByTestId("conversation-age").allInnerTexts()).toEqual(["Just now", "2 hours ago"]);
      const answer = app.page.locator('[data-testid="chat-message"][data-role="assistant"]');
      await expect.poll(() => answer.textContent()).toContain("Look:");
      // The renderer loads at its first use: the table comes with it.
      await expect.poll(() => answer.locator("table td").count()).toBe(2);
      expect(await answer.locator("img").count()).toBe(0);
      expect(await answer.locator("[onerror]").count()).toBe(0);
      expect(await answer.locator('a[href^="javascript"]').count()).toBe(0);
      await answer.getByRole("link", { name: "site" }).click();
      await expect.poll(async () => (await app.calls("plugin:opener|open_url")).map((c) => c.args)).toEqual([{ url: "https://example.com/a" }]);
      expect(app.page.url()).toContain("/dashboard/chats");
      expect(dialogs).toEqual([]);
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });

  it("the Apps page shows the list page's empty state", async () => {
    const app = await AppPage.open(rig, "/dashboard/apps");
    try {
      await expect.poll(() => app.heading().textContent()).toBe("Apps");
      expect(await app.page.getByTestId("page-subtitle").textContent()).toBe("Configure MCP servers and integrations.");
      const empty = await app.page.getByTestId("empty-state").innerText();
      expect(empty).toContain("It's quiet in here");
      expect(empty).toContain("There are no items to display.");
    } finally {
      await app.page.close();
    }
  });
});

describe("a conversation with tools", () => {
  let built: string;
  let rig: Rig;
  beforeAll(async () => {
    built = await buildTestEntry(resolve(__dirname, "chats-entry"));
    rig = await startRig(built);
  }, 60_000);
  afterAll(async () => {
    await rig?.close();
    rmSync(built, { recursive: true, force: true });
  });

  const T = NOW - 5 * 60_000;
  const MESSAGES = [
    message("u1", "c1", "user", "What does the text field I am in say? Then tidy it up.", T),
    message("a1", "c1", "assistant", "", T + 1000, { type: "reasoning", toolCalls: [{ id: "t1", name: "get_accessibility_info", arguments: {} }] }),
    message("r1", "c1", "system", '{"textContent":"helo wrld"}', T + 2000, { type: "tool-result", toolCallId: "t1", toolName: "get_accessibility_info", reason: "To read the focused field before rewriting it" }),
    message("a2", "c1", "assistant", "The field says **helo wrld**. The fixed text:\n\n```\nhello world\n```", T + 3000),
  ];
  const TOOLS = [
    { id: "paste", description: "Paste text", instructions: "", schema: {} },
    { id: "get_accessibility_info", description: "Read screen context", instructions: "", schema: {} },
    { id: "run_terminal_command", description: "Run terminal command", instructions: "", schema: {} },
  ];
  const permission = (id: string, toolId: string, conversationId: string, params: Record<string, unknown>) => ({ id, toolId, params, status: "pending", conversationId, createdAt: NOW });

  /** Opens the conversation and puts the run's state into the page's store. */
  async function arrange(app: AppPage) {
    await expect.poll(() => app.page.getByTestId("tool-result").count()).toBe(1);
    await app.page.evaluate(
      ([tools, permissions]) => {
        const rig = (window as unknown as { chatsRig: { mergeToolInfos(t: unknown): void; putToolPermission(p: unknown): void } }).chatsRig;
        rig.mergeToolInfos(tools);
        for (const p of permissions as readonly unknown[]) rig.putToolPermission(p);
      },
      [
        TOOLS,
        [
          permission("p-other", "paste", "c-other", { text: "elsewhere", reason: "another conversation" }),
          permission("p1", "paste", "c1", { text: "hello world", reason: "To put the tidied text back" }),
        ],
      ] as const,
    );
    await expect.poll(() => app.page.getByTestId("permission-card").count()).toBe(1);
  }
  const answers = {
    ...CHAT_ANSWERS,
    conversation_list: [conversation("c1", "Tidy the text field", T), conversation("c2", "Shell help", T - 86_400_000 * 400)],
    chat_message_list: { __byArg: "conversationId", answers: { c1: MESSAGES, c2: [] } },
  };

  it("shows the tool line with its reason and one permission card, dark and light", { timeout: 90_000 }, async () => {
    await shootPage(rig, "/dashboard/chats?id=c1", "chats-conversation", {
      answers,
      prepare: async (app) => {
        await arrange(app);
        expect(await app.page.getByTestId("tool-result").textContent()).toBe("Read screen context — To read the focused field before rewriting it");
        // The model's calls alone (blank answer) are not a bubble.
        expect(await app.page.getByTestId("chat-message").count()).toBe(2);
        const card = app.page.getByTestId("permission-card");
        expect(await card.innerText()).toContain("Paste text");
        expect(await card.innerText()).toContain("To put the tidied text back");
        expect(await card.getByRole("button").allInnerTexts()).toEqual(["Deny", "Allow", "Always allow"]);
        await app.page.getByTestId("permission-info").hover();
        await expect.poll(() => app.page.getByTestId("permission-params").textContent()).toBe('{\n  "text": "hello world"\n}');
        await app.page.mouse.move(0, 0);
        await expect.poll(() => app.page.getByTestId("permission-params").count()).toBe(0);
      },
    });
  });

  it("a decision on the card decides the request; a terminal command is shown whole and never always allowed", async () => {
    const app = await AppPage.open(rig, "/dashboard/chats?id=c1", { answers });
    try {
      await arrange(app);
      const status = (id: string) => app.page.evaluate((pid) => (window as unknown as { chatsRig: { permissionStatus(id: string): string } }).chatsRig.permissionStatus(pid), id);
      await app.page.getByTestId("permission-allow").click();
      await expect.poll(() => status("p1")).toBe("allowed");
      await expect.poll(() => app.page.getByTestId("permission-card").count()).toBe(0);
      expect(await status("p-other")).toBe("pending");

      const command = "find ~/Documents -name '*.pdf' -mtime -7 | xargs -I{} cp {} /tmp/recent-pdfs/ && ls -la /tmp/recent-pdfs | wc -l";
      await app.page.evaluate(
        (p) => (window as unknown as { chatsRig: { putToolPermission(p: unknown): void } }).chatsRig.putToolPermission(p),
        permission("p2", "run_terminal_command", "c1", { command, reason: "To copy the week's PDFs" }),
      );
      const card = app.page.getByTestId("permission-card");
      await expect.poll(() => app.page.getByTestId("permission-command").textContent()).toBe(command);
      expect(await card.getByRole("button").allInnerTexts()).toEqual(["Deny", "Allow"]);
      // The keyboard reaches the buttons too.
      await card.getByRole("button", { name: "Deny" }).focus();
      await app.page.keyboard.press("Enter");
      await expect.poll(() => status("p2")).toBe("denied");
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });
});

describe("the assistant's panel in the pill", () => {
  let rig: Rig;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(async () => {
    await rig?.close();
  });

  async function openPill(size: { width: number; height: number }) {
    const app = await AppPage.open(rig, "/index.html?pill-overlay=1", {
      windowLabel: "pill-overlay",
      answers: { set_overlay_window_visible: null, restore_overlay_focus: null, surface_main_window: null },
    });
    await app.page.setViewportSize(size);
    await expect.poll(() => app.page.getByTestId("pill-overlay").count()).toBe(1);
    await expect.poll(async () => app.page.evaluate(() => (window as unknown as { __QORDA_IPC__: { listeners: { event: string }[] } }).__QORDA_IPC__.listeners.map((l) => l.event))).toContain("overlay_sync");
    // The grey the transparent window is seen over.
    await app.page.addStyleTag({ content: "html { background: #7f7f7f !important; }" });
    await app.page.evaluate(() => document.fonts.ready);
    return app;
  }
  const emit = (app: AppPage, event: string, payload: unknown) =>
    app.page.evaluate(([e, p]) => (window as unknown as { __QORDA_IPC__: { emit(e: string, p: unknown): void } }).__QORDA_IPC__.emit(e as string, p), [event, payload] as const);
  const sent = async (app: AppPage) =>
    (await app.calls("plugin:event|emit_to")).map((c) => c.args as { event: string; payload: unknown; target: { label: string } }).filter((a) => a.event !== "overlay_ready");
  async function shoot(app: AppPage, name: string) {
    await app.page.waitForTimeout(450);
    expect(existsSync(await app.screenshot(name))).toBe(true);
  }

  const USER = { userById: { "local-user-id": { id: "local-user-id", name: "Ann", onboarded: true } }, userPrefs: { userId: "local-user-id", dictationPillVisibility: "persistent" } };
  const REQUEST = "please find the email from Dana and paste a short polite reply";
  const PILL_MESSAGES = {
    chatMessageById: {
      u1: { id: "u1", conversationId: "pc", role: "user", content: `  ${REQUEST.replace(/ /g, "   ")} `, createdAt: "2026-01-01T00:00:00.000Z", metadata: null },
      r1: { id: "r1", conversationId: "pc", role: "system", content: "{}", createdAt: "2026-01-01T00:00:01.000Z", metadata: { type: "tool-result", toolCallId: "t1", toolName: "get_accessibility_info", reason: "To see the open email" } },
      a1: { id: "a1", conversationId: "pc", role: "assistant", content: "Dana asks whether the **Q3 budget** can move to Friday. I drafted a short reply.", createdAt: "2026-01-01T00:00:02.000Z", metadata: null },
    },
    chatMessageIdsByConversationId: { pc: ["u1", "r1", "a1"] },
    toolInfoById: { paste: { id: "paste", description: "Paste text", instructions: "", schema: {} }, get_accessibility_info: { id: "get_accessibility_info", description: "Read screen context", instructions: "", schema: {} } },
    toolPermissionById: {
      p1: { id: "p1", toolId: "paste", params: { text: "Hi Dana, Friday works.", reason: "To paste the reply" }, status: "pending", conversationId: "pc", createdAt: 0 },
    },
  };

  it("compact while the conversation is empty, brighter while recording; its close acts on the press", { timeout: 60_000 }, async () => {
    const app = await openPill({ width: 452, height: 138 });
    try {
      await emit(app, "overlay_sync", { ...USER, activeRecordingMode: "agent", assistantInputMode: "voice", pillConversationId: "pc", chatMessageById: {}, chatMessageIdsByConversationId: {} });
      await emit(app, "overlay_phase", { phase: "recording" });
      const panel = app.page.getByTestId("assistant-panel");
      await expect.poll(() => panel.getAttribute("data-form")).toBe("compact");
      expect(await app.page.getByTestId("panel-question").textContent()).toBe("What can I help you with?");
      // The phase shows from the next display frame.
      await expect.poll(() => app.page.getByTestId("panel-question").getAttribute("data-bright")).toBe("true");
      expect(await app.page.getByTestId("panel-open-main").count()).toBe(0);
      await shoot(app, "pill-assistant-compact.png");

      const box = (await app.page.getByTestId("panel-close").boundingBox())!;
      await app.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await app.page.mouse.down();
      await expect.poll(async () => (await sent(app)).map((a) => a.event)).toEqual(["assistant-mode-close"]);
      await app.page.mouse.up();
      expect((await sent(app))[0].target.label).toBe("main");

      await emit(app, "overlay_sync", { activeRecordingMode: null });
      await expect.poll(() => panel.evaluate((e) => getComputedStyle(e).pointerEvents)).toBe("none");
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });

  it("expanded with the shortened request, the tool line, the answer and a permission card whose buttons emit to main", { timeout: 60_000 }, async () => {
    const app = await openPill({ width: 600, height: 276 });
    try {
      await emit(app, "overlay_sync", { ...USER, activeRecordingMode: "agent", assistantInputMode: "voice", pillConversationId: "pc", ...PILL_MESSAGES });
      const panel = app.page.getByTestId("assistant-panel");
      await expect.poll(() => panel.getAttribute("data-form")).toBe("expanded");
      expect(await app.page.getByTestId("panel-request-text").textContent()).toBe("please find the email ... paste a short polite reply");
      expect(await app.page.getByTestId("tool-result").textContent()).toBe("Read screen context — To see the open email");
      expect(await app.page.getByTestId("permission-card").getByRole("button").allInnerTexts()).toEqual(["Deny", "Allow", "Always allow"]);
      await app.page.getByTestId("pill-typing").waitFor();
      await shoot(app, "pill-assistant-expanded.png");

      for (const id of ["permission-always", "permission-deny"]) await app.page.getByTestId(id).click();
      await app.page.getByTestId("panel-open-main").click();
      await expect.poll(async () => (await sent(app)).map((a) => [a.event, a.payload])).toEqual([
        ["overlay-resolve-permission", { permissionId: "p1", status: "allowed", alwaysAllow: true }],
        ["overlay-resolve-permission", { permissionId: "p1", status: "denied", alwaysAllow: false }],
        ["open-pill-conversation", { conversationId: "pc" }],
        ["assistant-mode-close", {}],
      ]);
      // The presses were the panel's own: the pill beneath heard none of them.
      expect((await sent(app)).map((a) => a.event)).not.toContain("on-click-agent-talk");
      expect(await app.calls("surface_main_window")).toHaveLength(1);
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });

  it("typing: the field takes the focus; Enter sends the trimmed text to main and clears it", { timeout: 60_000 }, async () => {
    const app = await openPill({ width: 600, height: 360 });
    try {
      await emit(app, "overlay_sync", { ...USER, activeRecordingMode: "agent", assistantInputMode: "type", pillConversationId: "pc", ...PILL_MESSAGES, toolPermissionById: {} });
      const input = app.page.getByTestId("panel-input");
      await expect.poll(() => input.evaluate((e) => e === document.activeElement)).toBe(true);
      expect(await input.getAttribute("placeholder")).toBe("Type a message...");
      expect(await app.page.getByTestId("panel-send").isDisabled()).toBe(true);
      await input.fill("   ");
      await app.page.keyboard.press("Enter");
      await input.fill("  and cc Sam on it  ");
      await shoot(app, "pill-assistant-typing.png");
      await app.page.keyboard.press("Enter");
      await expect.poll(async () => (await sent(app)).map((a) => [a.event, a.payload])).toEqual([["assistant-typed-message", { text: "and cc Sam on it" }]]);
      expect(await input.inputValue()).toBe("");
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });
});
