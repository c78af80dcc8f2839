// The history page, its details dialog and the home page in the built bundle at the main window's size,
// dark and light, with the pictures kept in test-artifacts/pages/.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, MAIN_WINDOW, shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const DAY = 86_400_000;
const today = (hour: number, minute = 0) => {
  const d = new Date();
  d.setHours(hour, minute, 0, 0);
  return d.getTime();
};
const audio = (id: string, durationMs: number) => ({ audio: { filePath: `/data/transcription-audio/${id}.wav`, durationMs } });

const ROWS = [
  { id: "pending", transcript: "", timestamp: today(0, 30) + 3 * 60_000, ...audio("pending", 2100) },
  {
    id: "long",
    transcript:
      "Let's move the planning meeting to Thursday afternoon so the design review can happen first. Please bring the latest numbers from the pilot, the list of open questions from the support team, and the draft of the rollout plan we discussed last week, so we can settle the dates before the end of the month.",
    rawTranscript: "lets move the planning meeting to thursday afternoon",
    timestamp: today(0, 20),
    modelSize: "tiny",
    inferenceDevice: "CPU",
    remoteStatus: "sent",
    ...audio("long", 14200),
  },
  { id: "failed", transcript: "[Transcription Failed]", rawTranscript: "", warnings: ["Groq error: 401"], timestamp: today(0, 10), ...audio("failed", 3700) },
  { id: "yesterday", transcript: "Remind me to call the garage about the tyres.", rawTranscript: "x", timestamp: today(9, 41) - DAY, remoteStatus: "received" },
  { id: "older", transcript: "Ship it.", rawTranscript: "x", timestamp: new Date(2025, 2, 5, 16, 7).getTime(), ...audio("older", 900) },
];

const DETAILED = {
  id: "abc",
  transcript: "Go forward ten meters.",
  rawTranscript: "go forward ten meters",
  sanitizedTranscript: "go forward ten meters",
  timestamp: today(0, 5),
  transcriptionDurationMs: 1234,
  postprocessDurationMs: 640,
  transcriptionMode: "local",
  modelSize: "tiny",
  inferenceDevice: "CPU",
  postProcessMode: "api",
  postProcessDevice: "API • OpenAI",
  postProcessApiKeyId: "key-1",
  transcriptionPrompt: "Rarova",
  postProcessPrompt: "Clean up the transcript below.\n\ngo forward ten meters",
  warnings: ["Translation skipped: no AI post-processing model configured."],
  ...audio("abc", 3700),
};
const KEYS = [{ id: "key-1", name: "Work", provider: "openai", createdAt: 0, keySuffix: "9f2a" }];

describe("history page", () => {
  it("lists the rows of several days, newest first, and keeps history-dark.png and history-light.png", async () => {
    await shootPage(rig, "/dashboard/transcriptions", "history", {
      answers: { transcription_list: ROWS, transcription_count: 5 },
      prepare: async (app) => {
        await expect.poll(() => app.page.getByTestId("history-row").count()).toBe(5);
        expect(await app.page.getByTestId("history-day").allTextContents()).toEqual(["Today", "Yesterday", "Wednesday, March 5, 2025"]);
        expect(await app.page.getByTestId("page-subtitle").textContent()).toBe("5 transcriptions");
        // Only the long text overflows its three lines.
        expect(await app.page.getByRole("button", { name: "Show more" }).count()).toBe(1);
        expect(await app.page.getByText("Transcribing…").count()).toBe(1);
        expect(await app.page.getByText("Failed — audio saved").count()).toBe(1);
        // The page scrolls inside the window, never across it.
        expect(await app.page.evaluate(() => document.documentElement.scrollWidth)).toBe(MAIN_WINDOW.width);
      },
    });
  });

  it("keeps history-empty-dark.png and history-empty-light.png", async () => {
    await shootPage(rig, "/dashboard/transcriptions", "history-empty", {
      prepare: async (app) => {
        await expect.poll(() => app.page.getByText("It's quiet in here").count()).toBe(1);
        expect(await app.page.getByTestId("page-subtitle").textContent()).toBe("0 transcriptions");
      },
    });
  });

  it("opens the details dialog of a row and keeps details-dark.png and details-light.png", async () => {
    await shootPage(rig, "/dashboard/transcriptions", "details", {
      answers: { transcription_list: [DETAILED], transcription_count: 1, api_key_list: KEYS },
      prepare: async (app) => {
        await app.page.getByRole("button", { name: "View transcription details" }).click();
        const dialog = app.page.getByTestId("details-dialog");
        await expect.poll(() => dialog.getByText("Transcription Details").count()).toBe(1);
        expect(await dialog.getByText("1.23s").count()).toBe(1);
        expect(await dialog.getByText("640ms").count()).toBe(1);
        expect(await dialog.getByText("Work (••••9f2a)").count()).toBe(1);
        await app.page.waitForTimeout(400);
      },
    });
  });

  it("plays a row's recording from the details dialog, and the click points of the whole-program test hit", async () => {
    // The whole-program test's two takes: both today, with their recordings.
    const takes = [
      { id: "t2", transcript: "go forward ten meters", rawTranscript: "go forward ten meters", timestamp: today(0, 2), ...audio("t2", 3500) },
      { id: "t1", transcript: "go forward ten meters", rawTranscript: "go forward ten meters", timestamp: today(0, 1), ...audio("t1", 3500) },
    ];
    const samples = Array.from({ length: 8000 }, (_, i) => Math.sin(i / 5) / 4);
    const app = await AppPage.open(rig, "/dashboard/transcriptions", {
      size: MAIN_WINDOW,
      answers: { transcription_list: takes, transcription_count: 2, transcription_audio_load: { samples, sampleRate: 16000 } },
    });
    try {
      await expect.poll(() => app.page.getByTestId("history-row").count()).toBe(2);
      await app.settled();
      // tests/e2e/history_e2e_test.cpp clicks the first row's details button here.
      const details = await app.page.getByTestId("history-details").first().boundingBox();
      expect(details).not.toBeNull();
      expect(contains(details!, DETAILS_CLICK)).toBe(true);
      await app.page.mouse.click(DETAILS_CLICK.x, DETAILS_CLICK.y);
      const dialog = app.page.getByTestId("details-dialog");
      await expect.poll(() => dialog.getByText("Transcription Details").count()).toBe(1);
      await app.settled();
      // ... and the play button of the dialog's player here.
      const play = await dialog.getByRole("button", { name: "Play audio" }).boundingBox();
      expect(play).not.toBeNull();
      expect(contains(play!, PLAY_CLICK)).toBe(true);
      await app.page.mouse.click(PLAY_CLICK.x, PLAY_CLICK.y);
      await expect.poll(() => dialog.getByTestId("recording-player").getAttribute("data-state")).toBe("playing");
      expect((await app.calls("transcription_audio_load")).map((c) => c.args)).toEqual([{ id: "t2" }]);
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });
});

// Where the whole-program test clicks, in the window's pixels (the page fills the window).
const DETAILS_CLICK = { x: 722, y: 226 };
const PLAY_CLICK = { x: 189, y: 128 };
const contains = (box: { x: number; y: number; width: number; height: number }, point: { x: number; y: number }) =>
  point.x >= box.x + 2 && point.x <= box.x + box.width - 2 && point.y >= box.y + 2 && point.y <= box.y + box.height - 2;

describe("home page", () => {
  it("shows the counters, the speed and the recent rows, and keeps home-dark.png and home-light.png", async () => {
    const month = new Date().toISOString().slice(0, 7);
    const rows = ROWS.slice(1).map((r) => ({ ...r, ...audio(r.id, 3999) }));
    await shootPage(rig, "/dashboard", "home", {
      answers: {
        user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true, createdAt: 0, updatedAt: 0, wordsThisMonth: 1234, wordsThisMonthMonth: month, wordsTotal: 56789, streak: 4, streakRecordedAt: new Date().toLocaleDateString("sv") },
        transcription_list: rows,
      },
      prepare: async (app) => {
        await expect.poll(() => app.heading().textContent()).toBe("Welcome back, Ann");
        await expect.poll(() => app.page.getByTestId("history-row").count()).toBe(4);
        expect(await app.page.getByTestId("words-month-value").textContent()).toBe("1,234");
        await expect.poll(() => app.page.getByTestId("wpm").count()).toBe(1);
        expect(await app.page.evaluate(() => document.documentElement.scrollWidth)).toBe(MAIN_WINDOW.width);
      },
    });
  });
});
