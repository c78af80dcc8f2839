// The toast overlay's life cycle and the main window's overlay synchronisation.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { arrangeState } from "../../state/testing";
import { freshWindow } from "../../test/harness";
import { startOverlaySync } from "../overlays/overlaySync";
import { ToastOverlay } from "./ToastOverlay";

afterEach(() => vi.useRealTimers());

const calls = (ipc: ReturnType<typeof freshWindow>["ipc"], command: string) => ipc.callsOf(command).map((c) => c.args);
const emits = (ipc: ReturnType<typeof freshWindow>["ipc"]) =>
  ipc.callsOf("plugin:event|emit_to").map((c) => c.args as { target: { label: string }; event: string; payload: unknown });

describe("toast overlay", () => {
  it("a toast without duration is clickable, gone at 3000 ms, click-through again, hidden 300 ms later", async () => {
    vi.useFakeTimers();
    const { ipc } = freshWindow({ kind: "toast-overlay", answers: { set_toast_overlay_click_through: null, set_overlay_window_visible: null } });
    render(<ToastOverlay />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    ipc.emit("toast", { toast: { id: "toast-1", title: "Hello", message: "World", toastType: "info" } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Hello")).toBeTruthy();
    expect(calls(ipc, "set_toast_overlay_click_through").at(-1)).toEqual({ clickThrough: false });
    expect(calls(ipc, "set_overlay_window_visible").at(-1)).toEqual({ label: "toast-overlay", visible: true });
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(calls(ipc, "set_toast_overlay_click_through").at(-1)).toEqual({ clickThrough: false });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls(ipc, "set_toast_overlay_click_through").at(-1)).toEqual({ clickThrough: true });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(calls(ipc, "set_overlay_window_visible").at(-1)).toEqual({ label: "toast-overlay", visible: true });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls(ipc, "set_overlay_window_visible").at(-1)).toEqual({ label: "toast-overlay", visible: false });
    expect(screen.queryByText("Hello")).toBeNull();
  });

  it('"Yes, cancel" emits the action to main; an unknown action shows no button', async () => {
    const { ipc } = freshWindow({ kind: "toast-overlay", answers: { set_toast_overlay_click_through: null, set_overlay_window_visible: null } });
    render(<ToastOverlay />);
    act(() => arrangeState((s) => void (s.currentToast = { id: "t2", title: "T", message: "M", toastType: "info", action: "nothing" })));
    expect(screen.queryByRole("button", { name: "Yes, cancel" })).toBeNull();
    act(() => arrangeState((s) => void (s.currentToast = { id: "t3", title: "Cancel?", message: "M", toastType: "info", action: "confirm_cancel_transcription" })));
    fireEvent.click(screen.getByRole("button", { name: "Yes, cancel" }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(emits(ipc).filter((e) => e.event === "toast-action")).toEqual([
      { target: { kind: "AnyLabel", label: "main" }, event: "toast-action", payload: { action: "confirm_cancel_transcription" } },
    ]);
  });
});

describe("overlay synchronisation", () => {
  it("sends each changed key once per overlay, nothing for an equal copy, a snapshot on overlay_ready", async () => {
    const { ipc } = freshWindow({});
    const stop = startOverlaySync();
    await new Promise((r) => setTimeout(r, 0));
    const before = emits(ipc).length;
    arrangeState((s) => void (s.colorTheme = "ember" as never));
    const changed = emits(ipc).slice(before);
    expect(changed.map((e) => [e.target.label, e.payload])).toEqual([
      ["pill-overlay", { colorTheme: "ember" }],
      ["toast-overlay", { colorTheme: "ember" }],
    ]);
    const mid = emits(ipc).length;
    arrangeState((s) => void (s.userPrefs = s.userPrefs ? { ...s.userPrefs } : null));
    ipc.emit("overlay_ready", { windowLabel: "main" });
    expect(emits(ipc).length).toBe(mid);
    ipc.emit("overlay_ready", { windowLabel: "pill-overlay" });
    const snapshot = emits(ipc).slice(mid);
    expect(snapshot).toHaveLength(1);
    expect(snapshot[0].target.label).toBe("pill-overlay");
    expect(Object.keys(snapshot[0].payload as object)).toHaveLength(17);
    stop();
  });
});
