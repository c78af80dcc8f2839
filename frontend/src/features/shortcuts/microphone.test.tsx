// The microphone dialog in the main window: the select over the listed devices, the pending choice and its
// save, and the test recording with its preview, its silent case and its giving way to a dictation.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { setSettingsDialogOpen } from "../../state/settings";
import { arrangeState } from "../../state/testing";
import { getState } from "../../state/store";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";
import { defaultPreferences } from "../user/userActions";
import { previewOf } from "./MicrophoneTest";

afterEach(() => vi.restoreAllMocks());

const PILL = { set_pill_hover_enabled: null, set_pill_visibility: null, set_pill_window_size: null, notify_pill_style_info: null };
const DEVICES = [
  { label: "TestMicrophone", isDefault: true, caution: false },
  { label: "Bluetooth headset", isDefault: false, caution: true },
];

async function openMicrophoneDialog(answers: Record<string, unknown> = {}) {
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      ...PILL,
      user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true },
      list_microphones: DEVICES,
      start_recording: { sampleRate: 16000 },
      stop_recording: { samples: [0.1, -0.2, 0.3], sampleRate: 16000 },
      ...answers,
    },
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={createTestRouter(["/dashboard"])} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(20));
  await act(async () => {
    setSettingsDialogOpen("microphoneDialogOpen", true);
    await settle(10);
  });
  return window.ipc;
}

const click = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle(10);
  });
const select = () => screen.getByRole("combobox", { name: "Microphone" });
const message = () => screen.queryByTestId("microphone-test-message")?.textContent ?? null;

describe("microphone select", () => {
  it("keeps a stored microphone that is not listed as unavailable", async () => {
    await openMicrophoneDialog({ user_preferences_get: { ...defaultPreferences(), preferredMicrophone: "USB Mic" } });
    expect(select().textContent).toBe("USB Mic (unavailable)");
    fireEvent.mouseDown(select());
    const options = screen.getAllByTestId("microphone-option");
    expect(options.map((o) => o.textContent)).toEqual(["TestMicrophoneDefault", "Bluetooth headsetMay provide lower audio qualityCaution", "USB Mic (unavailable)Currently unavailable"]);
    expect(within(screen.getByRole("listbox")).getByText("Recommended")).toBeTruthy();
  });

  it("a failed list shows its text, and Refresh devices lists again", async () => {
    let calls = 0;
    const ipc = await openMicrophoneDialog({ list_microphones: () => (++calls === 1 ? fails("no server") : DEVICES) });
    expect(screen.getByText("Unable to fetch microphones. Please try again.")).toBeTruthy();
    await click("Refresh devices");
    expect(ipc.callsOf("list_microphones")).toHaveLength(2);
    expect(screen.queryByText("Unable to fetch microphones. Please try again.")).toBeNull();
  });
});

describe("microphone dialog", () => {
  it("saves the pending microphone only when it differs from the stored one", async () => {
    const ipc = await openMicrophoneDialog();
    const save = () => screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    fireEvent.mouseDown(select());
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /TestMicrophone/ }));
      await settle();
    });
    expect(save().disabled).toBe(false);
    fireEvent.mouseDown(select());
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /Automatic/ }));
      await settle();
    });
    expect(save().disabled).toBe(true);
    fireEvent.mouseDown(select());
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /TestMicrophone/ }));
      await settle();
    });
    await click("Save changes");
    expect(screen.getByText("Preference saved.")).toBeTruthy();
    expect(ipc.callsOf("user_preferences_set").at(-1)?.args).toMatchObject({ preferences: { preferredMicrophone: "TestMicrophone" } });
    expect(save().disabled).toBe(true);
  });

  it("a failed save says so in the dialog and in the snackbar", async () => {
    await openMicrophoneDialog({ user_preferences_set: fails("disk full") });
    fireEvent.mouseDown(select());
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /Bluetooth headset/ }));
      await settle();
    });
    await click("Save changes");
    expect(screen.getAllByText("Failed to save microphone preference. Please try again.").length).toBe(2);
  });
});

describe("microphone test", () => {
  it("records the pending microphone and offers the recording to play", async () => {
    const ipc = await openMicrophoneDialog();
    fireEvent.mouseDown(select());
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /Bluetooth headset/ }));
      await settle();
    });
    await click("Record");
    expect(ipc.callsOf("start_recording").at(-1)?.args).toEqual({ args: { preferredMicrophone: "Bluetooth headset" } });
    expect(screen.getByTestId("microphone-test").dataset.state).toBe("recording");
    await click("Finish");
    expect(screen.getByTestId("microphone-test").dataset.state).toBe("idle");
    expect((screen.getByRole("button", { name: "Play" }) as HTMLButtonElement).disabled).toBe(false);
    expect(message()).toBeNull();
  });

  it.each([
    ["no samples", { samples: [], sampleRate: 16000 }],
    ["no sample rate", { samples: [0.5], sampleRate: 0 }],
    ["nothing but silence", { samples: [0, 0, 0, 0], sampleRate: 16000 }],
  ])("a test with %s says no audio was heard and offers nothing to play", async (_name, answer) => {
    await openMicrophoneDialog({ stop_recording: answer });
    await click("Record");
    await click("Finish");
    expect(message()).toBe("We didn't detect any audio. Try speaking while the test is running.");
    expect((screen.getByRole("button", { name: "Play" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["start", { start_recording: fails("busy") }, "Unable to start microphone test. Please try again."],
    ["stop", { stop_recording: fails("gone") }, "Unable to stop microphone test. Please try again."],
  ])("a failure to %s is shown and the test is ready again", async (_name, answers, text) => {
    await openMicrophoneDialog(answers);
    await click("Record");
    if (screen.queryByRole("button", { name: "Finish" })) await click("Finish");
    expect(message()).toBe(text);
    expect(screen.getByTestId("microphone-test").dataset.state).toBe("idle");
  });

  it("a dictation that begins stops the test silently and keeps Record disabled while it runs", async () => {
    const ipc = await openMicrophoneDialog();
    await click("Record");
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "recording" });
      await settle(10);
    });
    expect(ipc.callsOf("stop_recording")).toHaveLength(1);
    expect(message()).toBeNull();
    expect((screen.getByRole("button", { name: "Play" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("You cannot start a microphone test while a transcription is in progress.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Record" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("closing the dialog stops a running test and empties the levels", async () => {
    const ipc = await openMicrophoneDialog();
    await click("Record");
    arrangeState((s) => void (s.audioLevels = [0.4, 0.5]));
    await click("Close");
    await act(() => settle(10));
    expect(ipc.callsOf("stop_recording")).toHaveLength(1);
    expect(getState().audioLevels).toEqual([]);
  });

  it("the preview is a 16-bit mono WAV at the recorder's rate", () => {
    const wav = previewOf([0, 1, -1], 48000)!;
    const view = new DataView(wav.buffer);
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([1, 48000, 16, 6]);
  });
});
