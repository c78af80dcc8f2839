import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { FRESH_INSTALL, fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import type { UserPreferences } from "../../types/records";
import { startFakeLocalServer, type FakeLocalServer } from "../../../tests/fakes/localServer";
import { useFakeServers } from "../../../tests/fakes/server";
import { defaultPreferences } from "../user/userActions";
import { normaliseModelSize } from "../user/normalise";
import { selectDevice } from "../providers/localModelActions";
import { modelOptionOf, pickDevice, progressText } from "../providers/localModelOptions";
import { selectedModeOf } from "../providers/ModeSwitch";
import { TranscriptionPage } from "./TranscriptionPage";
import { TranslationPage } from "./TranslationPage";

useFakeServers();

const MB = 1_048_576;

describe("local model texts and choices", () => {
  it.each([
    [{ progress: 0.5, bytesDownloaded: MB, totalBytes: 2 * MB }, "50% • 1.00 MB of 2.00 MB"],
    [{ progress: 1.7, bytesDownloaded: 10, totalBytes: 0 }, "100% • 10 B"],
    [{ progress: -1 }, "0%"],
    [{ bytesDownloaded: 1536 }, "1.5 KB"],
    [{ bytesDownloaded: 0 }, ""],
  ])("progress %j reads %j", (job, text) => {
    expect(progressText({ jobId: "j", status: "running", ...job }, "of")).toBe(text);
  });

  it.each([
    ["large-v3-turbo", "Whisper Large v3 Turbo (1.6 GB)"],
    [" Base.EN ", "Whisper Base (148 MB)"],
    ["xl", "Whisper Tiny (77 MB)"],
  ])("stored size %j is labelled %j", (stored, label) => {
    expect(modelOptionOf(normaliseModelSize(stored)).label.defaultMessage).toBe(label);
  });

  const cpu = { id: "cpu", name: "CPU", mode: "cpu" as const };
  const gpu0 = { id: "gpu:0", name: "GPU 0", mode: "gpu" as const };
  it.each([
    ["gpu:1", [cpu], "cpu"],
    ["gpu-0", [cpu, gpu0], "gpu:0"],
    ["gpu:1", [cpu, gpu0], "gpu:0"],
    ["cpu", [gpu0], "gpu:0"],
    ["npu", [], "cpu"],
  ])("device %j among %j picks %j", (current, devices, pick) => {
    expect(pickDevice(current, devices)).toBe(pick);
  });

  it("selects the enabled option with the value, else the first enabled one", () => {
    const options = [
      { value: "api", label: "API", disabled: true },
      { value: "local", label: "Local" },
    ];
    expect(selectedModeOf(options, "api")).toBe("local");
    expect(selectedModeOf(options, "local")).toBe("local");
  });
});

function savedPreferences(ipc: FakeIpc): UserPreferences[] {
  return ipc.callsOf("user_preferences_set").map((c) => (c.args as { preferences: UserPreferences }).preferences);
}

describe("device choice", () => {
  it.each([
    ["gpu-1", "gpu:1", true],
    ["npu", "cpu", false],
  ])("choosing %j stores %j", async (chosen, stored, gpu) => {
    const { ipc } = freshWindow({ answers: FRESH_INSTALL });
    await selectDevice(chosen);
    expect(savedPreferences(ipc).at(-1)).toMatchObject({ transcriptionDevice: stored, gpuEnumerationEnabled: gpu });
    expect(getState().settings.aiTranscription).toMatchObject({ device: stored, gpuEnumerationEnabled: gpu });
  });
});

function show(page: React.ReactElement, path = "/dashboard/page") {
  const router = createMemoryRouter([{ path: "/dashboard/*", element: page }], { initialEntries: [path] });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <RouterProvider router={router} />
    </LocaleProvider>,
  );
  return router;
}

/** A main window whose back end starts `server` for the CPU build and has no GPU build. */
function windowWith(server: FakeLocalServer | null, answers: Record<string, unknown> = {}) {
  return freshWindow({
    passHttp: true,
    answers: {
      ...FRESH_INSTALL,
      local_transcription_ensure_started: ({ mode }: { mode: string }) =>
        server && mode === "cpu" ? { mode, running: true, port: server.port, baseUrl: server.origin, pid: 7 } : fails(`no ${mode} server`),
      ...answers,
    },
  });
}

function arrangePreferences(change: Partial<UserPreferences>) {
  arrangeState((s) => {
    s.userPrefs = { ...defaultPreferences(), ...change };
  });
}

const transcription = () => getState().settings.aiTranscription;
const snackbar = () => getState().snackbarMessage;
const openModelMenu = () => fireEvent.mouseDown(within(screen.getByTestId("model-size-select")).getByRole("combobox"));

describe("local models on the transcription page", { timeout: 30_000 }, () => {
  it("lists the server's devices, falls back from a GPU that is gone, and shows each size's status", async () => {
    const server = await startFakeLocalServer();
    const { ipc } = windowWith(server);
    arrangeState((s) => void Object.assign(s.settings.aiTranscription, { device: "gpu:1", gpuEnumerationEnabled: true }));
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    expect(transcription()).toMatchObject({ device: "cpu", gpuEnumerationEnabled: false });
    expect(savedPreferences(ipc).at(-1)).toMatchObject({ transcriptionDevice: "cpu", gpuEnumerationEnabled: false });
    expect(within(screen.getByTestId("device-select")).getByRole("combobox").textContent).toBe("CPU • Fake CPU");
    expect(screen.getByTestId("model-size-select").textContent).toContain("Whisper Tiny (77 MB)");

    openModelMenu();
    expect(screen.getByTestId("model-detail-tiny").textContent).toBe("Downloaded");
    expect(screen.getByTestId("model-action-tiny").textContent).toBe("Delete");
    expect(screen.getByTestId("model-action-base").textContent).toBe("Download");
  });

  it("shows the server's not-available text, and refuses to choose a size that is not downloaded", async () => {
    const server = await startFakeLocalServer();
    windowWith(server);
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    // A status that says why a size is unusable shows that text under the size.
    arrangeState((s) => void (s.settings.aiTranscription.localModelManagement.modelStatuses.base = { downloaded: false, valid: false, validationError: "not shipped" }));
    openModelMenu();
    expect(screen.getByTestId("model-detail-base").textContent).toBe("not shipped");
    fireEvent.click(screen.getByTestId("model-option-base"));
    await act(() => settle(10));
    expect(snackbar()).toBe("Download this model before selecting it.");
    expect(transcription().modelSize).toBe("tiny");
  });

  it("downloads a size with its progress shown, without choosing it, and a second click starts nothing", async () => {
    const server = await startFakeLocalServer();
    server.downloadPolls = 2;
    windowWith(server);
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    openModelMenu();
    fireEvent.click(screen.getByTestId("model-action-base"));
    fireEvent.click(screen.getByTestId("model-action-base"));
    await waitFor(() => expect(screen.queryByTestId("model-progress-base")?.textContent).toBe("33% • 1 B of 100 B"), { timeout: 15_000 });
    expect(screen.getByTestId("model-action-base").textContent).toBe("Downloading...");
    expect((screen.getByTestId("model-action-base") as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(screen.queryByTestId("model-detail-base")?.textContent === "Downloaded").toBe(true), { timeout: 15_000 });
    expect(transcription().modelSize).toBe("tiny");
    expect(transcription().localModelManagement.modelDownloads).toEqual({});
    expect(server.requests.filter((r) => r.method === "POST").map((r) => r.path)).toEqual(["/v1/models/base/download"]);
  });

  it("switches the choice to the other downloaded size when the chosen one is deleted", async () => {
    const server = await startFakeLocalServer({ downloaded: ["tiny", "base"] });
    const { ipc } = windowWith(server);
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    openModelMenu();
    fireEvent.click(screen.getByTestId("model-action-tiny"));
    await waitFor(() => expect(transcription().modelSize === "base").toBe(true), { timeout: 15_000 });
    expect(savedPreferences(ipc).at(-1)).toMatchObject({ transcriptionModelSize: "base" });
    expect(server.downloaded.has("tiny")).toBe(false);
  });

  it("a failed deletion says so and keeps the size and the choice", async () => {
    const server = await startFakeLocalServer({ downloaded: ["tiny", "base"] });
    server.fail({ path: /^\/v1\/models\/tiny$/, method: "DELETE", status: 500, code: "io", message: "disk is read-only", times: Infinity });
    windowWith(server);
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    openModelMenu();
    fireEvent.click(screen.getByTestId("model-action-tiny"));
    await waitFor(() => expect(snackbar()).toMatch(/^Unable to delete 'tiny' model: .*disk is read-only/), { timeout: 15_000 });
    expect(transcription().modelSize).toBe("tiny");
    expect(server.downloaded.has("tiny")).toBe(true);
    expect(transcription().localModelManagement.modelDeletes).toEqual({});
  });

  it("offers the chosen size's download inside the closed select when it is missing", async () => {
    const server = await startFakeLocalServer({ downloaded: [] });
    windowWith(server);
    show(<TranscriptionPage />);
    await waitFor(() => expect(transcription().localModelManagement.modelStatusesLoaded).toBe(true), { timeout: 15_000 });
    fireEvent.click(screen.getByTestId("download-chosen-model"));
    await waitFor(() => expect(server.downloaded.has("tiny")).toBe(true), { timeout: 15_000 });
    await waitFor(() => expect(screen.queryByTestId("download-chosen-model")).toBeNull(), { timeout: 15_000 });
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("shows a failed device load and a failed status load, and the select reads No devices available", async () => {
    windowWith(null);
    show(<TranscriptionPage />);
    await waitFor(() => expect(!transcription().availableDevicesLoading && !transcription().localModelManagement.modelStatusesLoading).toBe(true), { timeout: 15_000 });
    await act(() => settle(10));
    expect(snackbar()).toMatch(/^Unable to load local (devices|model status): .*no cpu server/);
    expect(transcription().localModelManagement.modelStatusesLoaded).toBe(false);
    fireEvent.mouseDown(within(screen.getByTestId("device-select")).getByRole("combobox"));
    expect(screen.getByRole("option", { name: "No devices available" })).toBeTruthy();
  });
});

describe("transcription page forms", () => {
  it("keeps the chosen mode in the store when its save fails, and says so", async () => {
    windowWith(null, { user_preferences_set: fails("disk full") });
    arrangePreferences({ transcriptionMode: "local" });
    show(<TranscriptionPage />);
    await act(() => settle(20));
    fireEvent.click(within(screen.getByRole("tablist", { name: "Processing mode" })).getByRole("tab", { name: "API" }));
    await act(() => settle(20));
    expect(transcription().mode).toBe("api");
    expect(getState().userPrefs?.transcriptionMode).toBe("local");
    expect(snackbar()).toBe("Failed to save AI preferences. Please try again.");
    expect(screen.getByTestId("key-list-transcription")).toBeTruthy();
  });

  it.each([
    ["auto", true],
    ["en", false],
    ["keyboard-layout", false],
    ["zh-TW", true],
  ])("with rewriting off, dictation language %j shows the warning mark: %s", async (language, warned) => {
    windowWith(null);
    arrangeState((s) => {
      s.userById["local-user-id"] = { ...(s.userById["local-user-id"] ?? {}), id: "local-user-id", preferredLanguage: language } as never;
    });
    show(<TranscriptionPage />);
    await act(() => settle(20));
    expect(screen.queryByTestId("language-warning") !== null).toBe(warned);
  });

  it("hides the screen-context row while rewriting is off, keeping its value", async () => {
    windowWith(null);
    arrangeState((s) => {
      s.local.screenContextEnabled = false;
      s.settings.aiPostProcessing.mode = "api";
    });
    show(<TranscriptionPage />);
    await act(() => settle(20));
    expect(screen.getByRole("switch", { name: "Use screen context for dictation" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("tablist", { name: "Post-processing mode" })).getByRole("tab", { name: "Off" }));
    await act(() => settle(20));
    expect(screen.queryByRole("switch", { name: "Use screen context for dictation" })).toBeNull();
    expect(screen.getByText("No AI post-processing will run on new transcripts.")).toBeTruthy();
    expect(getState().local.screenContextEnabled).toBe(false);
  });

  it("shows the managed-setting box when the policy fixes the transcription method", async () => {
    windowWith(null);
    arrangeState((s) => {
      s.enterpriseConfig = { allowChangeTranscriptionMethod: false, allowChangePostProcessing: true } as never;
    });
    show(<TranscriptionPage />);
    await act(() => settle(20));
    expect(screen.getByTestId("managed-setting").textContent).toBe("This setting is managed by your organization.");
    expect(screen.queryByRole("tablist", { name: "Processing mode" })).toBeNull();
  });

  it("shows Multiple languages in place of the select while an additional language has a hotkey", async () => {
    windowWith(null);
    arrangeState((s) => {
      s.hotkeyById.h2 = { id: "h2", actionName: "additional-language:de", keys: ["F2"] } as never;
    });
    show(<TranscriptionPage />);
    await act(() => settle(20));
    expect(screen.queryByRole("combobox", { name: "Dictation language" })).toBeNull();
    fireEvent.click(screen.getByText("Multiple languages"));
    expect(getState().settings.dictationLanguageDialogOpen).toBe(true);
  });
});

describe("translation page", () => {
  it("turning translation on with no target stores en, and the select shows English", async () => {
    const { ipc } = windowWith(null);
    arrangePreferences({ translationEnabled: false, translationTargetLanguage: null });
    show(<TranslationPage />);
    await act(() => settle(20));
    fireEvent.click(screen.getByRole("switch", { name: "Enable translation" }));
    await act(() => settle(20));
    expect(savedPreferences(ipc).at(-1)).toMatchObject({ translationEnabled: true, translationTargetLanguage: "en" });
    expect(within(screen.getByTestId("translation-target-select")).getByRole("combobox").textContent).toBe("English");
    expect(screen.getByText(/arrives as English\.$/)).toBeTruthy();
  });

  it("a failed save puts the switch back, says so, and keeps the stored preferences", async () => {
    const { ipc } = windowWith(null, { user_preferences_set: fails("disk full") });
    arrangePreferences({ translationEnabled: false, translationTargetLanguage: "de" });
    show(<TranslationPage />);
    await act(() => settle(20));
    const toggle = screen.getByRole("switch", { name: "Enable translation" }) as HTMLInputElement;
    fireEvent.click(toggle);
    await act(() => settle(20));
    expect(toggle.checked).toBe(false);
    expect(snackbar()).toBe("Failed to save translation setting. Please try again.");
    expect(getState().userPrefs).toMatchObject({ translationEnabled: false, translationTargetLanguage: "de" });
    expect(ipc.callsOf("user_preferences_set").length).toBe(1);
  });

  it("stores Auto-detect as auto", async () => {
    const { ipc } = windowWith(null);
    arrangePreferences({ translationEnabled: true, translationTargetLanguage: "fr" });
    show(<TranslationPage />);
    await act(() => settle(20));
    fireEvent.mouseDown(within(screen.getByTestId("translation-target-select")).getByRole("combobox"));
    fireEvent.click(screen.getByRole("option", { name: "Auto-detect" }));
    await act(() => settle(20));
    expect(savedPreferences(ipc).at(-1)).toMatchObject({ translationTargetLanguage: "auto" });
  });
});
