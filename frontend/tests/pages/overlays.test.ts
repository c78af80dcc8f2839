// The overlays and one dictation in the built bundle: screenshots of the pill and the toast at their window
// sizes over a grey backdrop (Xvfb has no compositor, so these are what the user would see), and a held
// Ctrl+Space in the main window through the local transcription server to the paste.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync } from "node:fs";
import { AppPage, SCHEMES, startRig, type ColorScheme, type Rig } from "./harness";
import { startFakeLocalServer } from "../fakes/localServer";
import { useFakeServers } from "../fakes/server";

useFakeServers();

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const USER = { id: "local-user-id", name: "Ann", bio: "", onboarded: true, activeToneIds: ["default", "email"], selectedToneId: "email" };
const TONES = {
  default: { id: "default", name: "Polished", promptTemplate: "p", isSystem: true, createdAt: 0, sortOrder: 0 },
  email: { id: "email", name: "Email", promptTemplate: "e", isSystem: true, createdAt: 0, sortOrder: 1 },
};

async function openOverlay(label: "pill-overlay" | "toast-overlay", size: { width: number; height: number }, scheme?: ColorScheme) {
  const app = await AppPage.open(rig, `/index.html?${label}=1`, {
    scheme,
    windowLabel: label,
    answers: { set_overlay_window_visible: null, restore_overlay_focus: null, set_toast_overlay_click_through: null },
  });
  await app.page.setViewportSize(size);
  await expect.poll(() => app.page.getByTestId(label).count()).toBe(1);
  await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __QORDA_IPC__: { listeners: { event: string }[] } }).__QORDA_IPC__.listeners.map((l) => l.event)))).toContain("overlay_sync");
  // The grey the transparent window is seen over.
  await app.page.addStyleTag({ content: "html { background: #7f7f7f !important; }" });
  await app.page.evaluate(() => document.fonts.ready);
  return app;
}

const emit = (app: AppPage, event: string, payload: unknown) =>
  app.page.evaluate(([e, p]) => (window as unknown as { __QORDA_IPC__: { emit(e: string, p: unknown): void } }).__QORDA_IPC__.emit(e as string, p), [event, payload] as const);

async function shoot(app: AppPage, name: string) {
  await app.page.waitForTimeout(450);
  expect(existsSync(await app.screenshot(name))).toBe(true);
}

describe("pill screenshots", () => {
  const PILL = { width: 256, height: 96 };

  it("idle, recording, loading and with the tone row; the ember theme's border while recording", { timeout: 90_000 }, async () => {
    const app = await openOverlay("pill-overlay", PILL);
    await emit(app, "overlay_sync", { userById: { "local-user-id": { ...USER, activeToneIds: null, selectedToneId: null } }, userPrefs: { userId: "local-user-id", dictationPillVisibility: "persistent" }, toneById: TONES });
    await emit(app, "pill_expanded", { expanded: true, hovered: true });
    await expect.poll(() => app.page.getByTestId("tap-hint").textContent()).toBe("You can also tap Ctrl + Space");
    await shoot(app, "pill-idle.png");

    await emit(app, "pill_expanded", { expanded: true, hovered: false });
    await emit(app, "overlay_phase", { phase: "recording" });
    // The recorder's levels arrive every 48 ms for as long as it records.
    await app.page.evaluate(() => {
      let i = 0;
      const w = window as unknown as { __QORDA_IPC__: { emit(e: string, p: unknown): void }; levelTimer: number };
      w.levelTimer = window.setInterval(() => {
        i += 1;
        w.__QORDA_IPC__.emit("recording_level", { levels: Array.from({ length: 12 }, (_, j) => 0.01 + 0.12 * Math.abs(Math.sin(i / 2 + j / 3))) });
      }, 48);
    });
    // A phase shows from the next display frame.
    await expect.poll(() => app.page.getByTestId("waveform").getAttribute("data-mode")).toBe("level");
    await shoot(app, "pill-recording.png");
    await app.page.evaluate(() => clearInterval((window as unknown as { levelTimer: number }).levelTimer));
    const border = () => app.page.getByTestId("pill").evaluate((e) => getComputedStyle(e).borderTopColor);
    expect(await border()).toBe("rgba(63, 216, 208, 0.8)");
    await emit(app, "overlay_sync", { colorTheme: "ember" });
    await expect.poll(border).toBe("rgba(90, 200, 232, 0.8)");
    await emit(app, "overlay_sync", { colorTheme: "signal" });

    await emit(app, "overlay_phase", { phase: "loading" });
    await expect.poll(() => app.page.getByTestId("waveform").getAttribute("data-mode")).toBe("processing");
    await shoot(app, "pill-loading.png");
    expect(await border()).toBe("rgba(139, 124, 255, 0.7)");

    await emit(app, "overlay_sync", { userById: { "local-user-id": { ...USER, stylingMode: "manual" } }, userPrefs: { userId: "local-user-id", dictationPillVisibility: "persistent", translationEnabled: true, translationTargetLanguage: "pt-BR" } });
    await emit(app, "overlay_phase", { phase: "recording" });
    await emit(app, "recording_level", { levels: [0.3, 0.5, 0.2] });
    await expect.poll(() => app.page.getByTestId("tone-name").textContent()).toBe("Email");
    expect(await app.page.getByTestId("translation-chip").textContent()).toBe("PT");
    await shoot(app, "pill-tone-row.png");
    expect(app.errors).toEqual([]);
  });
});

describe("toast screenshots", () => {
  it("an information toast, and an error toast with its action button", async () => {
    const app = await openOverlay("toast-overlay", { width: 380, height: 164 });
    await emit(app, "toast", { toast: { id: "toast-1", title: "Recording ending soon", message: "Audio recording will automatically stop in 60 seconds.", toastType: "info", duration: 60_000 } });
    await expect.poll(() => app.page.getByRole("alert").textContent()).toContain("Recording ending soon");
    await shoot(app, "toast-info.png");
    await emit(app, "toast", { toast: { id: "toast-2", title: "Agent mode disabled", message: "Enable agent mode in settings to use this feature.", toastType: "error", action: "open_agent_settings", duration: 60_000 } });
    await expect.poll(() => app.page.getByRole("button", { name: "Fix" }).count()).toBe(1);
    await shoot(app, "toast-error-action.png");
    expect(app.errors).toEqual([]);
  });
});

describe("the overlays in the dark and the light scheme", () => {
  it.each(SCHEMES)("the recording pill and an information toast, %s", { timeout: 60_000 }, async (scheme) => {
    const pill = await openOverlay("pill-overlay", { width: 256, height: 96 }, scheme);
    await emit(pill, "overlay_sync", { userById: { "local-user-id": USER }, userPrefs: { userId: "local-user-id", dictationPillVisibility: "persistent" }, toneById: TONES });
    await emit(pill, "pill_expanded", { expanded: true, hovered: false });
    await emit(pill, "overlay_phase", { phase: "recording" });
    await emit(pill, "recording_level", { levels: [0.05, 0.12, 0.3, 0.2, 0.08] });
    await expect.poll(() => pill.page.getByTestId("waveform").getAttribute("data-mode")).toBe("level");
    await shoot(pill, `pill-recording-${scheme}.png`);
    expect(pill.errors).toEqual([]);
    await pill.page.close();

    const toast = await openOverlay("toast-overlay", { width: 380, height: 164 }, scheme);
    await emit(toast, "toast", { toast: { id: "toast-1", title: "Recording ending soon", message: "Audio recording will automatically stop in 60 seconds.", toastType: "info", duration: 60_000 } });
    await expect.poll(() => toast.page.getByRole("alert").textContent()).toContain("Recording ending soon");
    await shoot(toast, `toast-info-${scheme}.png`);
    expect(toast.errors).toEqual([]);
    await toast.page.close();
  });
});

const ORDER = new Set(["play_audio", "set_phase", "start_recording", "stop_recording", "get_text_field_info", "get_screen_context", "get_current_app_info", "reset_key_listener_state", "paste"]);

describe("a dictation in the main window", () => {
  it("a held Ctrl+Space records, stops, transcribes on the local server and pastes", { timeout: 90_000 }, async () => {
    const server = await startFakeLocalServer();
    server.transcript = () => "go forward ten meters";
    const samples = Array.from({ length: 16000 }, (_, i) => 0.2 * Math.sin(i / 8));
    const app = await AppPage.open(rig, "/dashboard", {
      passHttp: true,
      answers: {
        local_transcription_ensure_started: { mode: "cpu", running: true, port: server.port, baseUrl: server.origin, pid: 77 },
        play_audio: null,
        set_phase: null,
        start_recording: { sampleRate: 16000 },
        stop_recording: { samples, sampleRate: 16000 },
        get_text_field_info: null,
        get_screen_context: { screenContext: null },
        get_current_app_info: { appId: "org.gnome.TextEditor", appName: "Text Editor", iconBase64: null, isSelf: false },
        app_target_upsert: { __echo: "args" },
        reset_key_listener_state: null,
        set_overlay_focusable: null,
        store_transcription_audio_pcm16: { filePath: "/data/transcription-audio/a.wav", durationMs: 1000 },
        transcription_create: { __echo: "transcription" },
        transcription_update: { __echo: "transcription" },
        paste: null,
        set_pill_hover_enabled: null,
        set_pill_visibility: null,
        set_pill_window_size: null,
        notify_pill_style_info: null,
        app_target_list: [],
      },
    });
    await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
    await expect.poll(async () => (await app.calls("sync_hotkey_combos")).length).toBeGreaterThan(0);
    expect((await app.calls("sync_hotkey_combos"))[0].args).toEqual({ combos: [["ControlLeft", "Space"]] });
    await expect.poll(async () => (await app.calls("start_key_listener")).length).toBe(1);
    await emit(app, "keys_held", { keys: ["ControlLeft", "Space"] });
    await expect.poll(async () => (await app.calls("start_recording")).length).toBe(1);
    await expect.poll(async () => (await app.calls("sync_hotkey_combos")).at(-1)?.args).toEqual({ combos: [["ControlLeft", "Space"], ["Escape"]] });
    await app.page.waitForTimeout(800);
    await emit(app, "keys_held", { keys: [] });
    await expect.poll(async () => (await app.calls("paste")).length, { timeout: 20_000 }).toBe(1);
    expect((await app.calls("paste"))[0].args).toEqual({ text: "go forward ten meters ", keybind: null });
    await expect.poll(async () => (await app.calls("reset_key_listener_state")).length).toBeGreaterThan(1);
    const sequence = (await app.calls())
      .filter((c) => ORDER.has(c.command))
      .map((c) => (c.command === "play_audio" ? `play_audio ${(c.args as { clip: string }).clip}` : c.command === "set_phase" ? `set_phase ${(c.args as { phase: string }).phase}` : c.command));
    expect(sequence).toEqual([
      "play_audio start_recording_clip",
      "set_phase recording",
      "start_recording",
      "play_audio stop_recording_clip",
      "set_phase loading",
      "stop_recording",
      "get_text_field_info",
      "get_screen_context",
      "get_current_app_info",
      "paste",
      "reset_key_listener_state",
      "set_phase idle",
      "stop_recording",
      "reset_key_listener_state",
    ]);
    expect(server.sessions).toHaveLength(1);
    expect(server.sessions[0].finalized).toBe(true);
    expect(app.errors).toEqual([]);
  });
});
