// The history page over the fake shell: its pages, day groups, row actions and the details dialog.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { waveformBarHeights } from "../../kit/waveform";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails, FRESH_INSTALL } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import type { BackendTranscription } from "../../types/wire";
import { defaultPreferences } from "../user/userActions";
import { HistoryDialogs } from "./HistoryDialogs";
import { HistoryPage } from "./HistoryPage";
import { HistoryRow } from "./HistoryRow";

afterEach(() => vi.restoreAllMocks());

const HOUR = 3_600_000;
const at = (daysAgo: number, hour = 12) => {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  d.setHours(hour, 0, 0, 0);
  return d.getTime();
};

const stored = (id: string, fields: Partial<BackendTranscription> = {}): BackendTranscription => ({
  id,
  transcript: `text of ${id}`,
  timestamp: at(0),
  rawTranscript: `raw ${id}`,
  ...fields,
});

async function openHistory(rows: BackendTranscription[], answers: Record<string, unknown> = {}) {
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      transcription_list: ({ offset }: { offset: number }) => (offset === 0 ? rows : []),
      transcription_count: rows.length,
      transcription_delete: null,
      ...answers,
    },
  });
  const view = render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MemoryRouter>
        <HistoryPage />
        <HistoryDialogs />
      </MemoryRouter>
    </LocaleProvider>,
  );
  await act(() => settle(10));
  return { ...window, view };
}

const rowIds = () => screen.queryAllByTestId("history-row").map((row) => row.getAttribute("data-id"));
const subtitle = () => screen.getByTestId("page-subtitle").textContent;
const snackbar = () => ({ message: getState().snackbarMessage, mode: getState().snackbarMode });
const rowOf = (id: string) => within(screen.getAllByTestId("history-row").find((row) => row.getAttribute("data-id") === id)!);

// Fifty rows take a while to draw on a busy machine.
describe("the history list", { timeout: 60_000 }, () => {
  it("loads 50 rows with the count, shows Show more, and appends the next page once, without repeats", async () => {
    const first = Array.from({ length: 50 }, (_, i) => stored(`t${i}`, { timestamp: at(0) - i * 1000 }));
    const { ipc } = await openHistory(first, {
      transcription_count: 51,
      transcription_list: ({ offset }: { offset: number }) => (offset === 0 ? first : [stored("t49"), stored("t50", { timestamp: at(1) })]),
    });
    expect(ipc.callsOf("transcription_list")[0].args).toEqual({ limit: 50, offset: 0 });
    expect(ipc.callsOf("transcription_count")).toHaveLength(1);
    expect(subtitle()).toBe("51 transcriptions");
    expect(rowIds()).toHaveLength(50);

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await settle(10);
    });
    expect(ipc.callsOf("transcription_list").map((c) => c.args)).toEqual([
      { limit: 50, offset: 0 },
      { limit: 50, offset: 50 },
    ]);
    expect(rowIds()).toHaveLength(51);
    expect(rowIds().at(-1)).toBe("t50");
    // The second page held fewer than 50 rows: nothing more to show.
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(getState().transcriptions.loadingMore).toBe(false);
  });

  it("keeps loadingMore cleared after a failed page, and shows the failure", async () => {
    const first = Array.from({ length: 50 }, (_, i) => stored(`t${i}`));
    await openHistory(first, {
      transcription_list: ({ offset }: { offset: number }) => (offset === 0 ? first : fails("database is locked")),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await settle(10);
    });
    expect(snackbar()).toEqual({ message: "database is locked", mode: "error" });
    expect(getState().transcriptions.loadingMore).toBe(false);
    expect(rowIds()).toHaveLength(50);
  });

  it("groups the rows under their local day and writes each row's time", async () => {
    const march = new Date(2025, 2, 5, 16, 7).getTime();
    await openHistory([stored("a", { timestamp: at(0, 10) }), stored("b", { timestamp: at(0, 9) }), stored("c", { timestamp: at(1) }), stored("d", { timestamp: march })]);
    expect(screen.getAllByTestId("history-day").map((h) => h.textContent)).toEqual(["Today", "Yesterday", "Wednesday, March 5, 2025"]);
    expect(rowOf("d").getByTestId("history-date").textContent).toBe("Mar 5, 2025 4:07 PM");
    expect(subtitle()).toBe("4 transcriptions");
  });

  it("shows the empty state, and one transcription in the singular", async () => {
    await openHistory([]);
    expect(screen.getByText("It's quiet in here")).toBeTruthy();
    expect(screen.getByText("There are no items to display.")).toBeTruthy();
    expect(subtitle()).toBe("0 transcriptions");
    await openHistory([stored("x")]);
    expect(screen.getAllByTestId("page-subtitle").at(-1)!.textContent).toBe("1 transcription");
  });

  it("forgets the list when the page closes", async () => {
    const { view } = await openHistory([stored("a")]);
    view.unmount();
    expect(getState().transcriptions).toMatchObject({ transcriptionIds: [], totalCount: 0, hasMore: false });
  });
});

describe("deleting a row", () => {
  const three = [stored("a"), stored("b", { timestamp: at(0) - HOUR }), stored("c", { timestamp: at(0) - 2 * HOUR })];

  it("takes the row off and the count down", async () => {
    const { ipc } = await openHistory(three);
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Delete transcript" }));
      await settle(10);
    });
    expect(ipc.callsOf("transcription_delete").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(rowIds()).toEqual(["b", "c"]);
    expect(subtitle()).toBe("2 transcriptions");
    expect(snackbar()).toEqual({ message: "Delete successful", mode: "success" });
  });

  it("puts the row and the count back when the delete fails: the row is still stored", async () => {
    const { ipc } = await openHistory(three, { transcription_delete: fails("database is locked") });
    const answer = ipc.hold("transcription_delete");
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Delete transcript" }));
      await settle(10);
    });
    // Off the page at once, while the back end works.
    expect(rowIds()).toEqual(["b", "c"]);
    expect(subtitle()).toBe("2 transcriptions");
    await act(async () => {
      answer();
      await settle(10);
    });
    expect(rowIds()).toEqual(["a", "b", "c"]);
    expect(getState().transcriptions.totalCount).toBe(3);
    expect(subtitle()).toBe("3 transcriptions");
    expect(getState().transcriptionById.a.transcript).toBe("text of a");
    expect(snackbar()).toEqual({ message: "database is locked", mode: "error" });
  });

  it("never takes the count below 0, nor raises it when a failed delete puts the row back", async () => {
    await openHistory([stored("a")], { transcription_count: 0, transcription_delete: fails("gone") });
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Delete transcript" }));
      await settle(10);
    });
    expect(rowIds()).toEqual(["a"]);
    expect(getState().transcriptions.totalCount).toBe(0);
  });
});

describe("a row's actions", () => {
  it("copies the text", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await openHistory([stored("a")]);
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Copy transcript" }));
      await settle();
    });
    expect(writeText).toHaveBeenCalledWith("text of a");
    expect(snackbar()).toEqual({ message: "Copied successfully", mode: "success" });
    writeText.mockRejectedValueOnce("Write permission denied.");
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Copy transcript" }));
      await settle();
    });
    expect(snackbar()).toEqual({ message: "Write permission denied.", mode: "error" });
  });

  it("gives the focus back, then pastes the text without a keybind; an empty text pastes nothing", async () => {
    const { ipc } = await openHistory([stored("a"), stored("p", { transcript: "", rawTranscript: undefined })], { restore_overlay_focus: null, paste: null });
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Paste transcript into focused field" }));
      fireEvent.click(rowOf("p").getByRole("button", { name: "Paste transcript into focused field" }));
      await settle(200);
    });
    expect(ipc.calls.filter((c) => c.command === "restore_overlay_focus" || c.command === "paste").map((c) => [c.command, c.args])).toEqual([
      ["restore_overlay_focus", {}],
      ["paste", { text: "text of a", keybind: null }],
    ]);
  });

  it("sends the trimmed text to the selected receiver, refuses an empty text, and offers no send on a received row", async () => {
    const { ipc } = await openHistory([stored("a", { transcript: "  hello there " }), stored("s", { transcript: "   " }), stored("r", { remoteStatus: "received" })], {
      remote_sender_deliver_final_text: null,
    });
    expect(screen.queryAllByRole("button", { name: /^Send to/ })).toHaveLength(0);
    await act(async () => {
      arrangeState((s) => {
        s.userPrefs = { ...defaultPreferences(), remoteOutputEnabled: true, remoteTargetDeviceId: "dev-1" };
        s.pairedRemoteDeviceById["dev-1"] = { id: "dev-1", name: "Laptop", platform: "linux", role: "receiver", sharedSecret: "x", pairedAt: "", trusted: true };
      });
    });
    expect(rowOf("r").queryByRole("button", { name: "Send to Laptop" })).toBeNull();
    expect(screen.getByText("Remote")).toBeTruthy();
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Send to Laptop" }));
      await settle(10);
    });
    expect(ipc.callsOf("remote_sender_deliver_final_text").map((c) => c.args)).toEqual([{ args: { targetDeviceId: "dev-1", text: "hello there", mode: "dictation" } }]);
    expect(snackbar()).toEqual({ message: "Sent to Laptop.", mode: "success" });
    await act(async () => {
      fireEvent.click(rowOf("s").getByRole("button", { name: "Send to Laptop" }));
      await settle(10);
    });
    expect(snackbar()).toEqual({ message: "There is no text to send.", mode: "error" });
    expect(ipc.callsOf("remote_sender_deliver_final_text")).toHaveLength(1);
  });

  it.each([
    ["saved", true, { message: "Export saved successfully", mode: "success" }],
    ["cancelled", false, { message: undefined, mode: "info" }],
    ["failed", fails("Failed to create file: Permission denied"), { message: "Failed to create file: Permission denied", mode: "error" }],
  ])("exports through the save dialog: %s", async (_case, answer, expected) => {
    const { ipc } = await openHistory([stored("a", { audio: { filePath: "/d/a.wav", durationMs: 1000 } })], { export_transcription: answer });
    await act(async () => {
      fireEvent.click(rowOf("a").getByRole("button", { name: "Export transcription" }));
      await settle(10);
    });
    expect(ipc.callsOf("export_transcription").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(snackbar()).toEqual(expected);
  });

  it("marks a pending row and a failed one; a failed row without audio has no player", async () => {
    await openHistory([
      stored("p", { transcript: "", rawTranscript: undefined, audio: { filePath: "/d/p.wav", durationMs: 0 } }),
      stored("f", { transcript: "[Transcription Failed]", rawTranscript: "", warnings: ["Groq error: 401"] }),
    ]);
    expect(rowOf("p").getByText("Transcribing…")).toBeTruthy();
    expect(rowOf("p").queryByText("Failed — audio saved")).toBeNull();
    // A recording of length 0 still has its player.
    expect(rowOf("p").getByText("0:00")).toBeTruthy();
    const chip = rowOf("f").getByText("Failed — audio saved");
    expect(chip.closest("[aria-label]")?.getAttribute("aria-label")).toBe("Transcription failed and no audio was saved.");
    expect(rowOf("f").queryByTestId("recording-player")).toBeNull();
    expect(rowOf("f").queryByRole("button", { name: "Retranscribe audio" })).toBeNull();
  });
});

describe("the player of a row", () => {
  it("draws the kit's waveform of the recording's id and length", async () => {
    // A strip 94 px wide holds the fewest bars, 24.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(94);
    freshWindow({ answers: FRESH_INSTALL });
    arrangeState((s) => {
      s.transcriptionById.abc = { id: "abc", transcript: "x", createdAt: new Date(0).toISOString(), createdByUserId: "u", isDeleted: false, audio: { filePath: "/d/abc.wav", durationMs: 3700 } };
    });
    render(
      <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
        <HistoryRow id="abc" />
      </LocaleProvider>,
    );
    const bars = screen.getAllByTestId("waveform-bar").map((bar) => getComputedStyle(bar).height);
    expect(bars).toEqual(waveformBarHeights("abc", 3700, 24).map((h) => `${h}%`));
    expect(screen.getByText("0:04")).toBeTruthy();
  });
});

describe("the details dialog", () => {
  const detailed = stored("d", {
    transcript: "Final words.",
    rawTranscript: "final words",
    sanitizedTranscript: "final words",
    transcriptionDurationMs: 1234,
    postprocessDurationMs: 640,
    transcriptionMode: "local",
    modelSize: "tiny",
    inferenceDevice: " CPU ",
    postProcessMode: "api",
    postProcessDevice: "API • OpenAI",
    transcriptionApiKeyId: "gone",
    postProcessApiKeyId: "key-1",
    postProcessPrompt: "Clean this: final words. Thanks, final words",
    warnings: [" ", "Translation failed: 400"],
    audio: { filePath: "/d/d.wav", durationMs: 2000 },
  });

  async function openDetails(record: BackendTranscription) {
    const page = await openHistory([record]);
    arrangeState((s) => {
      s.apiKeyById["key-1"] = { id: "key-1", name: "Work", provider: "openai", createdAt: "", keySuffix: " 9f2a ", keyFull: null, transcriptionModel: null, postProcessingModel: null, openRouterConfig: null, baseUrl: null, azureRegion: null, includeV1Path: null };
    });
    await act(async () => {
      fireEvent.click(rowOf(record.id).getByRole("button", { name: "View transcription details" }));
      await settle();
    });
    return { ...page, dialog: within(screen.getByTestId("details-dialog")) };
  }

  const valueOf = (dialog: ReturnType<typeof within>, label: string, nth = 0) => dialog.getAllByText(label)[nth].nextElementSibling?.textContent;

  it("writes the texts, warnings, durations, modes, devices, keys and the prompt without the transcript", async () => {
    const { dialog } = await openDetails(detailed);
    expect(valueOf(dialog, "Raw transcription")).toBe("final words");
    expect(valueOf(dialog, "After replacements")).toBe("final words");
    expect(valueOf(dialog, "Final transcription")).toBe("Final words.");
    expect(dialog.getAllByTestId("details-warning").map((w) => w.textContent)).toEqual(["Translation failed: 400"]);
    expect(valueOf(dialog, "Transcription Duration")).toBe("1.23s");
    expect(valueOf(dialog, "Post-processing Duration")).toBe("640ms");
    expect([valueOf(dialog, "Mode"), valueOf(dialog, "Mode", 1)]).toEqual(["Local", "API"]);
    expect(valueOf(dialog, "Device")).toBe("CPU");
    expect(valueOf(dialog, "Model Size")).toBe("Tiny");
    expect([valueOf(dialog, "API key"), valueOf(dialog, "API key", 1)]).toEqual(["Unknown", "Work (••••9f2a)"]);
    expect(valueOf(dialog, "Processor")).toBe("API • OpenAI");
    expect(valueOf(dialog, "Prompt")).toBe("No custom prompt applied.");
    expect(valueOf(dialog, "Prompt", 1)).toBe("Clean this: <transcript>. Thanks, final words");
    expect(dialog.getByTestId("recording-player")).toBeTruthy();
  });

  it("writes the fall-backs of a bare record", async () => {
    const { dialog } = await openDetails(stored("b", { transcript: "", rawTranscript: "", warnings: [] }));
    expect(valueOf(dialog, "Raw transcription")).toBe("Raw transcript unavailable.");
    expect(dialog.queryByText("After replacements")).toBeNull();
    expect(valueOf(dialog, "Final transcription")).toBe("Final transcript unavailable.");
    expect(dialog.queryByText("Warnings")).toBeNull();
    expect(dialog.queryByText("Performance")).toBeNull();
    expect([valueOf(dialog, "Mode"), valueOf(dialog, "Mode", 1)]).toEqual(["Unknown", "Disabled"]);
    expect([valueOf(dialog, "Device"), valueOf(dialog, "Model Size"), valueOf(dialog, "Processor")]).toEqual(["Unknown", "Unknown", "Unknown"]);
    expect(valueOf(dialog, "API key")).toBe("None");
    expect(valueOf(dialog, "Prompt", 1)).toBe("No LLM post-processing was applied.");
  });

  it("opens the retranscribe dialog on the same id, and says when the record is gone", async () => {
    await openDetails(detailed);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Retranscribe" }));
      await settle();
    });
    expect(getState().transcriptions).toMatchObject({ detailsDialogOpen: false, retranscribeDialogOpen: true, retranscribeDialogTranscriptionId: "d" });
    await act(async () => {
      arrangeState((s) => {
        s.transcriptions.retranscribeDialogOpen = false;
        s.transcriptions.detailsDialogOpen = true;
        s.transcriptions.detailsDialogTranscriptionId = "missing";
      });
    });
    expect(screen.getByText("Metadata unavailable for this transcription.")).toBeTruthy();
  });
});
