// The pill: cleaned levels, the visibility rule with its hide delay, the language chip, clicks to main.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { freshWindow } from "../../test/harness";
import { setUpDictation } from "../llm/testState";
import { cleanLevels, languageChip, PillOverlay } from "./PillOverlay";
import { barsOf, levelTarget, mixColour, WaveModel, WAVE } from "./waveform";

afterEach(() => vi.useRealTimers());

describe("pill", () => {
  it.each([
    [[0.5, "x", null], [0.5, 0, 0]],
    [undefined, []],
  ])("levels %j become %j", (input, output) => expect(cleanLevels(input)).toEqual(output));

  it('"pt-BR" shows "PT"', () => expect(languageChip("pt-BR")).toBe("PT"));

  it('"while_active" shows at once, hides 250 ms after idle unless recording resumes; a press asks main to dictate', async () => {
    const { ipc, fire } = await openPill();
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

async function openPill(options: { user?: Record<string, unknown> } = {}) {
  vi.useFakeTimers();
  const { ipc } = freshWindow({ kind: "pill-overlay", answers: { set_overlay_window_visible: null, restore_overlay_focus: null } });
  setUpDictation({ key: null, user: options.user as never });
  render(<PillOverlay />);
  await act(() => vi.advanceTimersByTimeAsync(0));
  // A phase is applied at the next display frame.
  const fire = (event: string, payload: unknown) =>
    act(async () => {
      ipc.emit(event, payload);
      await vi.advanceTimersByTimeAsync(event === "overlay_phase" ? 20 : 0);
    });
  const press = async (testId: string) => {
    fireEvent.mouseDown(screen.getByTestId(testId));
    await act(() => vi.advanceTimersByTimeAsync(0));
  };
  const sent = () => ipc.callsOf("plugin:event|emit_to").map((c) => (c.args as { event: string }).event).filter((e) => e !== "overlay_ready");
  return { ipc, fire, press, sent };
}

describe("pill controls", () => {
  it("takes a phase at the next display frame, the newest of those that came, within 100 ms without frames, and at once when hidden", async () => {
    const { ipc } = await openPill();
    const phase = () => screen.getByTestId("pill").getAttribute("data-phase");
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "recording" });
      ipc.emit("overlay_phase", { phase: "loading" });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(phase()).toBe("idle");
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(phase()).toBe("loading");

    const noFrames = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "idle" });
      await vi.advanceTimersByTimeAsync(90);
    });
    expect(phase()).toBe("loading");
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(phase()).toBe("idle");
    noFrames.mockRestore();

    // A hidden page (the pill's window is hidden while idle) takes the phase that shows it at once.
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "recording" });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(phase()).toBe("recording");
    visibility.mockRestore();
  });

  it("the cancel button shows only while hovered, not idle and not in agent mode, and its press is its own", async () => {
    const { fire, press, sent } = await openPill();
    await fire("pill_expanded", { expanded: true, hovered: true });
    expect(screen.queryByTestId("pill-cancel")).toBeNull();
    await fire("overlay_phase", { phase: "recording" });
    await press("pill-cancel");
    expect(sent()).toEqual(["cancel-dictation"]);
    await act(async () => arrangeState((s) => void (s.activeRecordingMode = "agent")));
    expect(screen.queryByTestId("pill-cancel")).toBeNull();
    expect(screen.getByTestId("pill-typing").dataset.shown).toBe("true");
    await press("pill-typing");
    await press("pill");
    expect(sent()).toEqual(["cancel-dictation", "assistant-enable-type-mode", "on-click-agent-talk"]);
    await act(async () => arrangeState((s) => void (s.assistantInputMode = "type")));
    expect(screen.getByTestId("pill-typing").dataset.shown).toBe("false");
  });

  it("without manual styling, hovering at rest shows the tap hint with the dictate keys", async () => {
    const { fire } = await openPill();
    expect(screen.getByTestId("tone-row").dataset.shown).toBe("false");
    await fire("pill_expanded", { expanded: true, hovered: true });
    expect(screen.getByTestId("tone-row").dataset.shown).toBe("true");
    expect(screen.getByTestId("tap-hint").textContent).toBe("You can also tap Ctrl + Space");
    expect(screen.getByTestId("pill-hint").textContent).toBe("Click to dictate");
  });

  it("with manual styling the tone row shows while recording, its arrows switch tones, a flash widens the name for its duration", async () => {
    const { fire, press, sent } = await openPill({ user: { stylingMode: "manual", activeToneIds: ["default", "email"] } });
    const row = () => screen.getByTestId("tone-row").dataset.shown;
    expect(row()).toBe("false");
    await fire("flash_pill_tooltip", { duration: 2000 });
    expect(row()).toBe("true");
    expect(screen.getByTestId("tone-name").dataset.wide).toBe("true");
    await act(() => vi.advanceTimersByTimeAsync(1500));
    await fire("flash_pill_tooltip", { duration: 2000 });
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(row()).toBe("true");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(row()).toBe("false");
    await fire("overlay_phase", { phase: "recording" });
    expect(row()).toBe("true");
    expect(screen.getByTestId("tone-name").dataset.wide).toBe("false");
    expect(screen.getByTestId("tone-name").textContent).toBe("Polished");
    await press("tone-forward");
    await press("tone-back");
    expect(sent()).toEqual(["tone-switch-forward", "tone-switch-backward"]);
  });
});

describe("waveform", () => {
  it.each([
    [[], null],
    [[0.1], Math.sqrt(0.14) * 1.3],
    [[0.5, 0.5], 1],
  ])("levels %j aim at %s", (levels, target) => {
    const got = levelTarget(levels);
    if (target === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(target, 10);
  });

  it("follows the level while recording, waves slowly while processing, and lies flat at rest", () => {
    const model = new WaveModel(24);
    model.feed([0.5, 0.5]);
    model.step(true, false);
    expect(model.history.at(-1)).toBeCloseTo(0.35, 10);
    expect(model.target).toBeCloseTo(0.86, 10);
    const processing = new WaveModel(24);
    processing.step(false, true);
    expect(processing.history.at(-1)).toBeCloseTo(WAVE.amplitude * (1 + Math.sin(0.16 / 0.55)), 10);
    model.reset();
    const bars = barsOf(model.history, 120, 32);
    expect(bars).toHaveLength(24);
    expect(new Set(bars.map((b) => b.height))).toEqual(new Set([2.56]));
    expect([bars[0].x, bars[0].opacity, bars[23].x, bars[23].opacity]).toEqual([1, 0.35, 116, 1]);
    expect(barsOf([2], 120, 32)[0].height).toBe(32);
  });

  it("mixes colours over the change", () => {
    expect(mixColour("#000000", "rgba(255, 255, 255, 0.5)", 0.5)).toBe("rgba(128, 128, 128, 0.75)");
    expect(mixColour("#3FD8D0", "#9A8DFF", 2)).toBe("rgba(154, 141, 255, 1)");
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

describe("assistant panel", () => {
  it("its open-in-main button without a pill conversation surfaces the main window and closes the assistant, navigating nowhere", async () => {
    const { ipc, press, sent } = await openPill();
    const surfaced = ipc.hold("surface_main_window");
    ipc.answers.surface_main_window = null;
    arrangeState((s) => {
      s.activeRecordingMode = "agent";
      s.assistantInputMode = "type";
      s.pillConversationId = null;
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("assistant-panel").getAttribute("data-form")).toBe("typing");
    await press("panel-open-main");
    expect(ipc.callsOf("surface_main_window")).toHaveLength(1);
    // The assistant closes once the window has been surfaced.
    expect(sent()).toEqual([]);
    surfaced();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(sent()).toEqual(["assistant-mode-close"]);
  });

  it("the typing field takes the focus 100 ms after the panel opens in typing mode", async () => {
    await openPill();
    arrangeState((s) => {
      s.activeRecordingMode = "agent";
      s.assistantInputMode = "type";
    });
    await act(() => vi.advanceTimersByTimeAsync(99));
    const field = screen.getByTestId("panel-input");
    expect(document.activeElement).not.toBe(field);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(document.activeElement).toBe(field);
  });
});
