// The home page: the figures from the user and the loaded rows, the recent rows, and its loads.
import { act, fireEvent, render, screen } from "@testing-library/react";
import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { createDefaultState } from "../../state/clientState";
import { getState } from "../../state/store";
import { fails, FRESH_INSTALL } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import type { Transcription, User } from "../../types/records";
import type { BackendTranscription } from "../../types/wire";
import { TEST_USER } from "../llm/testState";
import { loadRecentTranscriptions } from "./homeActions";
import { currentStreak, wordsPerMinute, wordsThisMonth } from "./homeStats";
import { HomePage } from "./HomePage";

const record = (id: string, transcript: string, durationMs?: number): Transcription => ({
  id,
  transcript,
  createdAt: new Date(0).toISOString(),
  createdByUserId: "u",
  isDeleted: false,
  ...(durationMs === undefined ? {} : { audio: { filePath: `/d/${id}.wav`, durationMs } }),
});

function stateOf(records: Transcription[]) {
  const state = createDefaultState();
  for (const r of records) state.transcriptionById[r.id] = r;
  state.transcriptions.transcriptionIds = records.map((r) => r.id);
  return state;
}

const TEN_WORDS = "one two three four five six seven eight nine ten";

describe("words per minute", () => {
  it.each([
    ["10 words in 3999 ms", [record("a", TEN_WORDS, 3999)], { wpm: 150, sampleCount: 1 }],
    ["10 words in 4000 ms: 1500 ms taken off", [record("a", TEN_WORDS, 4000)], { wpm: 240, sampleCount: 1 }],
    ["the mean of the rates, not words over time", [record("a", TEN_WORDS, 3000), record("b", "one two", 60000)], { wpm: 101, sampleCount: 2 }],
    ["one 250-character token counts 3 words", [record("a", "x".repeat(250), 6000)], { wpm: 40, sampleCount: 1 }],
    ["rows without audio, text or length skipped", [record("a", TEN_WORDS), record("b", "", 3000), record("c", TEN_WORDS, 0), record("d", "   ", 3000)], null],
  ])("%s", (_case, records, expected) => {
    expect(wordsPerMinute(stateOf(records))).toEqual(expected);
  });

  it("skips an id whose record is missing", () => {
    const state = stateOf([record("a", TEN_WORDS, 3999)]);
    state.transcriptions.transcriptionIds.unshift("gone");
    expect(wordsPerMinute(state)).toEqual({ wpm: 150, sampleCount: 1 });
  });
});

describe("the counters", () => {
  const now = dayjs("2025-03-05T12:00:00");
  const user = (fields: Partial<User>): User => ({ ...TEST_USER, ...fields });

  it("counts this month's words only in their month", () => {
    expect(wordsThisMonth(user({ wordsThisMonth: 12, wordsThisMonthMonth: "2025-03" }), now)).toBe(12);
    expect(wordsThisMonth(user({ wordsThisMonth: 12, wordsThisMonthMonth: "2025-02" }), now)).toBe(0);
    expect(wordsThisMonth(null, now)).toBe(0);
  });

  it.each([
    ["recorded today", "2025-03-05", 4],
    ["recorded yesterday", "2025-03-04", 4],
    ["broken two days ago", "2025-03-03", 0],
    ["never recorded", undefined, 0],
  ])("shows the streak %s", (_case, recordedAt, expected) => {
    expect(currentStreak(user({ streak: 4, streakRecordedAt: recordedAt }), now)).toBe(expected);
  });
});

const month = dayjs().format("YYYY-MM");
const rows = (count: number): BackendTranscription[] =>
  Array.from({ length: count }, (_, i) => ({ id: `r${i}`, transcript: TEN_WORDS, timestamp: Date.now() - i * 60_000, rawTranscript: "x", audio: { filePath: `/d/r${i}.wav`, durationMs: 3999 } }));

async function openHome(answers: Record<string, unknown>) {
  const window = freshWindow({ answers: { ...FRESH_INSTALL, ...answers } });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MemoryRouter initialEntries={["/dashboard"]}>
        <Routes>
          <Route path="/dashboard" element={<HomePage />} />
          <Route path="/dashboard/transcriptions" element={<h1>History page</h1>} />
        </Routes>
      </MemoryRouter>
    </LocaleProvider>,
  );
  await act(() => settle(20));
  return window;
}

const text = (testId: string) => screen.getByTestId(testId).textContent;

describe("the home page", { timeout: 30_000 }, () => {
  it("shows a fresh user the empty texts and zero counters", async () => {
    await openHome({});
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome back");
    expect(screen.getByText("Press your hotkey to dictate anywhere")).toBeTruthy();
    expect(screen.getAllByTestId("key-chip").map((k) => k.textContent)).toEqual(["Ctrl", "Space"]);
    expect([text("words-month-value"), text("words-total-value"), text("streak-value")]).toEqual(["0", "0", "0"]);
    expect(screen.queryByTestId("wpm")).toBeNull();
    expect(text("no-recent")).toBe("No transcriptions yet.");
    expect(screen.queryByText("View all")).toBeNull();
  });

  it("greets the user, groups the counters' digits, rates the dictations and lists the newest five", async () => {
    const ipc = (
      await openHome({
        user_get_one: { ...TEST_USER, name: " Ann ", createdAt: 0, updatedAt: 0, wordsThisMonth: 1234, wordsThisMonthMonth: month, wordsTotal: 98765, streak: 3, streakRecordedAt: dayjs().format("YYYY-MM-DD") },
        hotkey_list: [{ id: "h1", actionName: "dictate", keys: ["AltRight", "KeyD"] }],
        transcription_list: rows(20),
      })
    ).ipc;
    expect(ipc.callsOf("transcription_list").map((c) => c.args)).toEqual([{ limit: 20, offset: 0 }]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome back, Ann");
    expect([text("words-month-value"), text("words-total-value"), text("streak-value")]).toEqual(["1,234", "98,765", "3"]);
    expect(text("wpm-value")).toBe("150 WPM");
    expect(screen.getByText("3.8x faster than typing")).toBeTruthy();
    expect(screen.getByTestId("wpm").getAttribute("aria-label")).toBe(
      "Average words per minute across your last 20 dictations. Compared against a median typing speed of 40 WPM.",
    );
    expect(getState().transcriptions.transcriptionIds).toHaveLength(20);
    expect(screen.getAllByTestId("history-row").map((r) => r.getAttribute("data-id"))).toEqual(["r0", "r1", "r2", "r3", "r4"]);
    await act(async () => {
      fireEvent.click(screen.getByText("View all"));
      await settle();
    });
    expect(screen.getByRole("heading", { name: "History page" })).toBeTruthy();
  });

  it("refreshes the user when the window comes back, not the list; a failed list keeps the rows it had", async () => {
    const { ipc } = await openHome({ transcription_list: rows(2) });
    const users = ipc.callsOf("user_get_one").length;
    ipc.answers.transcription_list = fails("database is locked");
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await settle(20);
    });
    expect(ipc.callsOf("user_get_one").length).toBe(users + 1);
    expect(ipc.callsOf("transcription_list")).toHaveLength(1);
    await act(() => loadRecentTranscriptions());
    expect(ipc.callsOf("transcription_list")).toHaveLength(2);
    expect(screen.getAllByTestId("history-row")).toHaveLength(2);
  });
});
