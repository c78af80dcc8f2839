// The chats page over the fake shell: what a failed load, a failed delete and a send do to the page.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { deferred, fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { ChatsPage } from "./ChatsPage";

const send = vi.hoisted(() => ({ fn: vi.fn<(conversationId: string, text: string) => Promise<void>>() }));
vi.mock("../assistant/chatRun", () => ({ sendChatMessage: (id: string, text: string) => send.fn(id, text) }));

afterEach(() => {
  send.fn.mockReset();
  vi.restoreAllMocks();
});

const T0 = Date.UTC(2026, 0, 1);
const conversation = (id: string, at: number) => ({ id, title: `Chat ${id}`, createdAt: at, updatedAt: at });

async function openChats(answers: Record<string, unknown>, path = "/dashboard/chats") {
  const window = freshWindow({ answers: { chat_message_list: [], ...answers } });
  const router = createMemoryRouter([{ path: "/dashboard/chats", element: <ChatsPage /> }], { initialEntries: [path] });
  const view = render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <RouterProvider router={router} />
    </LocaleProvider>,
  );
  await act(() => settle(20));
  return { ...window, router, view };
}

describe("the chats page", () => {
  it("after a failed load shows No conversations and the empty view; closing the page resets the list", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { view } = await openChats({ conversation_list: fails("database is locked") });
    expect(getState().chat.status).toBe("error");
    expect(screen.getByText("No conversations")).toBeTruthy();
    expect(screen.getByText("Start a conversation to get things going")).toBeTruthy();
    view.unmount();
    expect(getState().chat).toEqual({ conversationIds: [], status: "idle" });
  });

  it("a failed delete keeps the conversation listed and selected", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { ipc, router } = await openChats({ conversation_list: [conversation("a", T0 + 1), conversation("b", T0)], conversation_delete: fails("disk I/O error") });
    expect(router.state.location.search).toBe("?id=a");
    fireEvent.click(screen.getAllByRole("button", { name: "Conversation options" })[0]);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    await act(() => settle(20));
    expect(ipc.callsOf("conversation_delete")).toHaveLength(1);
    expect(screen.getAllByTestId("conversation-row").map((r) => r.getAttribute("data-id"))).toEqual(["a", "b"]);
    expect(router.state.location.search).toBe("?id=a");
  });

  it("sends the trimmed text once, keeps the button off until the run ends, and logs a failed run", async () => {
    const run = deferred<void>();
    send.fn.mockReturnValue(run.promise);
    const { ipc } = await openChats({ conversation_list: [conversation("c1", T0)] }, "/dashboard/chats?id=c1");
    const field = screen.getByTestId("chat-input");
    const button = screen.getByRole("button", { name: "Send" });

    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(send.fn).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "  line one  " } });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(send.fn).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(send.fn.mock.calls).toEqual([["c1", "line one"]]);
    expect((field as HTMLInputElement).value).toBe("");

    // A second send while the run goes on does nothing.
    fireEvent.change(field, { target: { value: "again" } });
    expect(button.hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(send.fn).toHaveBeenCalledTimes(1);

    await act(async () => {
      run.reject(new Error("No LLM provider configured"));
      await settle(20);
    });
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to send message"))).toBe(true);
    expect(button.hasAttribute("disabled")).toBe(false);
  });
});
