// The pill: cleaned levels, the visibility rule with its hide delay, the language chip, clicks to main.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { freshWindow } from "../../test/harness";
import { setUpDictation } from "../llm/testState";
import { cleanLevels, languageChip, PillOverlay } from "./PillOverlay";

afterEach(() => vi.useRealTimers());

describe("pill", () => {
  it.each([
    [[0.5, "x", null], [0.5, 0, 0]],
    [undefined, []],
  ])("levels %j become %j", (input, output) => expect(cleanLevels(input)).toEqual(output));

  it('"pt-BR" shows "PT"', () => expect(languageChip("pt-BR")).toBe("PT"));

  it('"while_active" shows at once, hides 250 ms after idle unless recording resumes; a press asks main to dictate', async () => {
    vi.useFakeTimers();
    const { ipc } = freshWindow({ kind: "pill-overlay", answers: { set_overlay_window_visible: null, restore_overlay_focus: null } });
    setUpDictation({ key: null });
    render(<PillOverlay />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const fire = (event: string, payload: unknown) =>
      act(async () => {
        ipc.emit(event, payload);
        await vi.advanceTimersByTimeAsync(0);
      });
    const visibility = () => ipc.callsOf("set_overlay_window_visible").map((c) => (c.args as { visible: boolean }).visible);
    await fire("overlay_phase", { phase: "recording" });
    expect(visibility().at(-1)).toBe(true);
    await fire("recording_level", { levels: [0.5, "x", null] });
    expect(getState().audioLevels).toEqual([0.5, 0, 0]);
    await fire("overlay_phase", { phase: "idle" });
    expect(getState().audioLevels).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(200));
    await fire("overlay_phase", { phase: "recording" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(visibility().filter((v) => !v)).toHaveLength(0);
    await fire("overlay_phase", { phase: "idle" });
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(visibility().at(-1)).toBe(false);
    fireEvent.mouseDown(screen.getByTestId("pill"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const events = ipc.callsOf("plugin:event|emit_to").map((c) => (c.args as { event: string }).event);
    expect(events).toContain("on-click-dictate");
    expect(ipc.callsOf("restore_overlay_focus")).toHaveLength(1);
  });
});

describe("pill settings", () => {
  it("sends each setting once and again only when it changes", async () => {
    const { ipc } = freshWindow({ answers: { set_pill_hover_enabled: null, set_pill_visibility: null, set_pill_window_size: null, notify_pill_style_info: null } });
    setUpDictation({ key: null });
    const { startPillSettingsSync } = await import("./pillSettings");
    const { arrangeState } = await import("../../state/testing");
    const stop = startPillSettingsSync();
    arrangeState((s) => void (s.userPrefs = { ...s.userPrefs!, dictationPillVisibility: "persistent" }));
    arrangeState((s) => void (s.keysHeld = ["KeyA"]));
    expect(ipc.callsOf("set_pill_visibility").map((c) => c.args)).toEqual([{ visibility: "while_active" }, { visibility: "persistent" }]);
    expect(ipc.callsOf("set_pill_hover_enabled").map((c) => c.args)).toEqual([{ enabled: false }, { enabled: true }]);
    expect(ipc.callsOf("set_pill_window_size").map((c) => c.args)).toEqual([{ size: "dictation" }]);
    stop();
  });
});
