// Pages of the built bundle in a browser whose language is another supported locale: each shows its
// catalogue's texts, no text spills out of its control at the main window's size, and the pictures are
// kept dark and light (home-de-dark.png, …).
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { createIntl, loadAllCatalogues, type MessageValues } from "../../src/i18n/locale";
import { messageIdOf } from "../../src/i18n/messageId";
import type { Page } from "playwright-core";
import { AppPage, MAIN_WINDOW, shootPage, startRig, type Rig } from "./harness";

// The lookup below compares the page with every language's catalogue.
await loadAllCatalogues();

// Two pictures of a page take a while on a busy machine.
const SLOW = 120_000;

const USER = { id: "local-user-id", name: "Ann", bio: "", onboarded: true, createdAt: 0, updatedAt: 0 };
const today = (hour: number, minute = 0) => {
  const d = new Date();
  d.setHours(hour, minute, 0, 0);
  return d.getTime();
};
const ROWS = [
  {
    id: "long",
    transcript: "Let's move the planning meeting to Thursday afternoon so the design review can happen first, and bring the numbers from the pilot.",
    rawTranscript: "lets move the planning meeting",
    timestamp: today(0, 20),
    audio: { filePath: "/data/transcription-audio/long.wav", durationMs: 14200 },
  },
  { id: "failed", transcript: "[Transcription Failed]", rawTranscript: "", timestamp: today(0, 10), audio: { filePath: "/data/transcription-audio/failed.wav", durationMs: 3700 } },
  { id: "yesterday", transcript: "Remind me to call the garage about the tyres.", rawTranscript: "x", timestamp: today(9, 41) - 86_400_000 },
];
const HOME = {
  user_get_one: { ...USER, wordsThisMonth: 1234, wordsThisMonthMonth: new Date().toISOString().slice(0, 7), wordsTotal: 56789, streak: 4, streakRecordedAt: new Date().toLocaleDateString("sv") },
  transcription_list: ROWS,
};
const SETTINGS = {
  user_get_one: { ...USER, name: "Ann Lee", playInteractionChime: true, stylingMode: "app" },
  "plugin:autostart|is_enabled": true,
  "plugin:app|version": "0.3.1",
};
const ONBOARDING = { user_get_one: { ...USER, onboarded: false }, list_microphones: [] };

interface Shot {
  name: string;
  /** The browser's language tag; the locale it resolves to is what the page must show. */
  language: string;
  path: string;
  answers: Record<string, unknown>;
  /** The English heading of the page, with its values. */
  heading: [string, MessageValues?];
  /** Further texts the page shows, in English. */
  texts: string[];
}

const SHOTS: Shot[] = [
  { name: "home-de", language: "de-DE", path: "/dashboard", answers: HOME, heading: ["Welcome back, {name}", { name: "Ann" }], texts: ["Words this month", "Recent transcriptions", "Settings"] },
  { name: "settings-fr", language: "fr-FR", path: "/dashboard/settings", answers: SETTINGS, heading: ["Settings"], texts: ["General", "Danger zone", "Start on system startup"] },
  { name: "history-es", language: "es-ES", path: "/dashboard/transcriptions", answers: { ...HOME, transcription_count: 3 }, heading: ["History"], texts: ["Today", "Yesterday", "Failed — audio saved"] },
  { name: "home-zh-CN", language: "zh-CN", path: "/dashboard", answers: HOME, heading: ["Welcome back, {name}", { name: "Ann" }], texts: ["Words this month", "Settings"] },
  { name: "home-zh-TW", language: "zh-TW", path: "/dashboard", answers: HOME, heading: ["Welcome back, {name}", { name: "Ann" }], texts: ["Words this month", "Settings"] },
  { name: "home-ko", language: "ko-KR", path: "/dashboard", answers: HOME, heading: ["Welcome back, {name}", { name: "Ann" }], texts: ["Words this month", "Settings"] },
  { name: "onboarding-it", language: "it-IT", path: "/onboarding", answers: ONBOARDING, heading: ["Set up transcription"], texts: ["Local", "Continue"] },
  { name: "settings-pt-BR", language: "pt-BR", path: "/dashboard/settings", answers: SETTINGS, heading: ["Settings"], texts: ["General", "Danger zone", "Start on system startup"] },
];

/**
 * Elements whose own text is wider than their box (spilling out, cut off or shortened to an ellipsis), and
 * a page wider than the window. Texts a page clamps to a few lines on purpose (long transcripts) are left out.
 */
async function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    if (document.documentElement.scrollWidth > window.innerWidth) found.push(`the page is ${document.documentElement.scrollWidth}px wide`);
    for (const element of Array.from(document.body.querySelectorAll<HTMLElement>("*"))) {
      const style = getComputedStyle(element);
      if (style.display === "inline" || style.display === "none" || style.visibility === "hidden") continue;
      if (style.webkitLineClamp !== "none") continue;
      const ownText = Array.from(element.childNodes).some((node) => node.nodeType === Node.TEXT_NODE && node.textContent?.trim());
      if (!ownText || element.clientWidth === 0) continue;
      if (element.scrollWidth > element.clientWidth + 1) found.push(`${element.tagName.toLowerCase()} "${element.textContent?.trim().slice(0, 60)}": ${element.scrollWidth}px in ${element.clientWidth}px`);
    }
    return found;
  });
}

const rigs = new Map<string, Rig>();
afterEach(async () => {
  for (const rig of rigs.values()) await rig.close();
  rigs.clear();
});
afterAll(async () => {
  for (const rig of rigs.values()) await rig.close();
});

describe("pages in the browser's language", () => {
  it.each(SHOTS)("$name shows its locale's texts, none overflowing, and keeps $name-dark.png and -light.png", async (shot) => {
    const rig = await startRig(undefined, { locale: shot.language });
    rigs.set(shot.name, rig);
    const intl = createIntl({ languages: [shot.language] });
    const text = (english: string, values?: MessageValues) => intl.formatText({ id: messageIdOf(english), defaultMessage: english }, values);
    await shootPage(rig, shot.path, shot.name, {
      answers: shot.answers,
      prepare: async (app) => {
        expect(await app.page.evaluate(() => navigator.language)).toBe(shot.language);
        await expect.poll(() => app.heading().textContent()).toBe(text(...shot.heading));
        for (const english of shot.texts) await expect.poll(() => app.page.getByText(text(english), { exact: true }).count()).toBeGreaterThan(0);
        expect(await overflowing(app.page)).toEqual([]);
        expect(await app.page.evaluate(() => document.documentElement.scrollWidth)).toBe(MAIN_WINDOW.width);
      },
    });
  }, SLOW);
});

// German has the longest words of the ten, French and Spanish the longest sentences; every page of the
// main window and every dialog of the settings page is checked in them.
const LONG_PAGES: [string, string, string, Record<string, unknown>][] = [
  ["settings", "/dashboard/settings", "Settings", SETTINGS],
  ["transcription", "/dashboard/transcription", "Transcription", {}],
  ["translation", "/dashboard/translation", "Translation", {}],
  ["history", "/dashboard/transcriptions", "History", { ...HOME, transcription_count: 3 }],
  ["tone", "/dashboard/tone", "Tone", {}],
  ["vocabulary", "/dashboard/vocabulary", "Vocabulary", {}],
  ["onboarding", "/onboarding", "Set up transcription", ONBOARDING],
  ["login", "/login?mode=register", "Sign up", {}],
];
const SETTINGS_DIALOGS = ["Microphone", "Audio", "Hotkey shortcuts", "Diagnostics", "App paste bindings", "Multi-device", "More settings", "About", "Clear local data"];

describe.each(["de-DE", "fr-FR", "es-ES"])("%s on every page", (language) => {
  const prefix = language.slice(0, 2);
  const text = (english: string) => createIntl({ languages: [language] }).formatText({ id: messageIdOf(english), defaultMessage: english });

  it(`fits every text in its control at the main window's size, and keeps ${prefix}-<page>-dark.png`, async () => {
    const rig = await startRig(undefined, { locale: language });
    rigs.set(`${language} pages`, rig);
    const problems: string[] = [];
    for (const [name, path, heading, answers] of LONG_PAGES) {
      const app = await AppPage.open(rig, path, { answers, scheme: "dark", size: MAIN_WINDOW });
      try {
        await expect.poll(() => app.heading().textContent()).toBe(text(heading));
        await app.pageShot(`${prefix}-${name}`, "dark");
        problems.push(...(await overflowing(app.page)).map((problem) => `${name}: ${problem}`));
        expect(app.errors).toEqual([]);
      } finally {
        await app.page.close();
      }
    }
    expect(problems).toEqual([]);
  }, 8 * SLOW);

  it(`fits every text of the settings page's dialogs, and keeps ${prefix}-settings-<dialog>-dark.png`, async () => {
    const rig = await startRig(undefined, { locale: language });
    rigs.set(`${language} dialogs`, rig);
    const problems: string[] = [];
    for (const row of SETTINGS_DIALOGS) {
      const app = await AppPage.open(rig, "/dashboard/settings", { answers: SETTINGS, scheme: "dark", size: MAIN_WINDOW });
      try {
        await expect.poll(() => app.heading().textContent()).toBe(text("Settings"));
        await app.page.getByRole("button", { name: text(row), exact: true }).click();
        await app.page.getByRole("dialog").waitFor();
        await app.pageShot(`${prefix}-settings-${messageIdOf(row)}`, "dark");
        problems.push(...(await overflowing(app.page)).map((problem) => `${row}: ${problem}`));
        expect(app.errors).toEqual([]);
      } finally {
        await app.page.close();
      }
    }
    expect(problems).toEqual([]);
  }, 10 * SLOW);
});

describe("the overflow check", () => {
  it("finds a word wider than its button, a text cut to an ellipsis and a page wider than the window", async () => {
    const rig = await startRig(undefined, { locale: "de-DE" });
    rigs.set("check", rig);
    const page = await rig.context.newPage();
    await page.setViewportSize(MAIN_WINDOW);
    await page.setContent(`<body style="margin:0">
      <button style="width:80px;white-space:nowrap;overflow:hidden">Tastaturbelegungseinstellungen</button>
      <span style="display:inline-block;width:80px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis">Gekürzt mit Auslassungszeichen</span>
      <div style="width:80px;display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden">Ein langer Text, der auf zwei Zeilen gekürzt wird, wie ein Transkript</div>
      <button style="width:80px">Passt</button>
      <div style="width:1200px">Breit</div></body>`);
    const found = await overflowing(page);
    expect(found).toHaveLength(3);
    expect(found[0]).toContain("the page is 1200px wide");
    expect(found[1]).toContain('button "Tastaturbelegungseinstellungen"');
    expect(found[2]).toContain('span "Gekürzt mit Auslassungszeichen"');
  }, SLOW);
});
