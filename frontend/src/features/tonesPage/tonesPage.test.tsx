// The tones page in the main window over the fake shell: the shortlist and its one-tone rule, the tone
// editor's round trips through tone_upsert / tone_list / tone_delete, and the per-app tones and paste keys.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { appTargetIdOf, registerCurrentAppTarget } from "../appTargets/currentApp";
import { nextSortOrder } from "./ToneEditorDialog";
import { flattenPrompt } from "./toneText";

afterEach(() => vi.restoreAllMocks());

const MINE = { id: "mine", name: "Pirate", promptTemplate: "Talk like a pirate.\nKeep it short.", createdAt: 1_700_000_000_000, sortOrder: 10 };
const USER = { id: "local-user-id", name: "Ann", bio: "", onboarded: true, stylingMode: "manual", activeToneIds: JSON.stringify(["default", "email"]), selectedToneId: "email" };
const API_PREFS = { userId: "local-user-id", transcriptionMode: "local", postProcessingMode: "api", postProcessingApiKeyId: "k1", activeToneId: null };
const KEY = { id: "k1", name: "Groq", provider: "groq", createdAt: 1, keyFull: "gsk-test", keySuffix: "test" };
const SLACK = { id: "slack", name: "Slack", createdAt: "2026-01-02T00:00:00Z", toneId: null, iconPath: null, pasteKeybind: null };
const KITTY = { id: "kitty", name: "kitty", createdAt: "2026-01-01T00:00:00Z", toneId: "email", iconPath: null, pasteKeybind: "ctrl+shift+v" };

/** A stored tone table behind tone_list / tone_upsert / tone_delete, as the back end keeps it. */
function toneTable(initial: object[] = [MINE]) {
  const rows = new Map(initial.map((t) => [(t as { id: string }).id, t]));
  return {
    rows,
    answers: {
      tone_list: () => [...rows.values()],
      tone_upsert: (a: { tone: { id: string } }) => (rows.set(a.tone.id, a.tone), a.tone),
      tone_delete: (a: { id: string }) => (rows.delete(a.id), null),
    },
  };
}

async function openTonePage(answers: Record<string, unknown> = {}) {
  cleanup();
  const window = freshWindow({
    answers: { ...FRESH_INSTALL, user_get_one: USER, ...toneTable().answers, app_target_upsert: { __echo: "args" }, app_target_delete: null, ...answers },
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MainWindow router={createTestRouter(["/dashboard/tone"])} />
    </LocaleProvider>,
  );
  await act(() => settle(30));
  return window;
}

const click = async (element: Element) => {
  await act(async () => {
    fireEvent.click(element);
    await settle(10);
  });
};
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const savedUsers = (ipc: ReturnType<typeof freshWindow>["ipc"]) => ipc.callsOf("user_set_one").map((c) => (c.args as { user: Record<string, unknown> }).user);

describe("the tones list", () => {
  it("shows the user's own tone first, then the system tones, each with what it makes of the example", async () => {
    await openTonePage();
    const cards = screen.getAllByTestId(/^tone-card-/).map((c) => c.dataset.testid);
    expect(cards.slice(0, 4)).toEqual(["tone-card-mine", "tone-card-default", "tone-card-verbatim", "tone-card-email"]);
    const email = screen.getByTestId("tone-card-email");
    expect(within(email).getByText("Selected")).toBeTruthy();
    expect(email.textContent).toContain("You getThe paste is dropping the first word when I dictate into a Slack thread.\n\nI'm going");
    const mine = screen.getByTestId("tone-card-mine");
    expect(within(mine).getByText("Yours")).toBeTruthy();
    expect(within(mine).getByText("Talk like a pirate.. Keep it short.")).toBeTruthy();
    await click(within(mine).getByRole("button", { name: "Instruction" }));
    expect(within(mine).getByTestId("tone-instruction").textContent).toBe("Sent to the model with every transcript" + MINE.promptTemplate);
  });

  it.each([
    ["lines joined, dashes and leading dots dropped", "- FORMAT: short.\n- TONE — calm –  plain", "FORMAT: short.. TONE calm plain"],
    ["white space collapsed and trimmed", "  a \t b  ", "a b"],
    ["leading dots and spaces removed", "\nfirst", "first"],
  ])("flattens a prompt: %s", (_case, prompt, flat) => {
    expect(flattenPrompt(prompt)).toBe(flat);
  });
});

describe("the shortlist", () => {
  it("selects a tone by its row and adds one in the listed order", async () => {
    const { ipc } = await openTonePage();
    expect((screen.getByRole("radio", { name: "Email" }) as HTMLInputElement).checked).toBe(true);
    await click(screen.getByTestId("shortlist-default").querySelector("button")!);
    expect(savedUsers(ipc).at(-1)).toMatchObject({ selectedToneId: "default" });

    await click(screen.getByRole("button", { name: "Add tone" }));
    await click(screen.getByTestId("add-tone-mine"));
    // The visible order: the user's own tones first, then the system tones.
    expect(JSON.parse(savedUsers(ipc).at(-1)!.activeToneIds as string)).toEqual(["mine", "default", "email"]);
  });

  it("refuses to remove the last active tone: it says why and stores nothing", async () => {
    const { ipc } = await openTonePage({ user_get_one: { ...USER, activeToneIds: JSON.stringify(["email"]) } });
    const before = ipc.callsOf("user_set_one").length;
    await click(screen.getByRole("button", { name: "Add tone" }));
    await click(screen.getByTestId("add-tone-email"));
    expect(screen.getByRole("tooltip").textContent).toBe("At least one tone must be selected.");
    await act(() => settle(50));
    expect(ipc.callsOf("user_set_one").length).toBe(before);
    expect(getState().userById["local-user-id"].activeToneIds).toEqual(["email"]);
    // With two active tones the same choice removes it.
    await click(screen.getByTestId("add-tone-default"));
    expect(JSON.parse(savedUsers(ipc).at(-1)!.activeToneIds as string)).toEqual(["default", "email"]);
    await click(screen.getByTestId("add-tone-email"));
    expect(JSON.parse(savedUsers(ipc).at(-1)!.activeToneIds as string)).toEqual(["default"]);
  });

  it("offers to deselect only while more than one tone is active, and shows the full prompt", async () => {
    const { ipc } = await openTonePage();
    await click(within(screen.getByTestId("shortlist-email")).getByRole("button", { name: "Tone options" }));
    await click(screen.getByRole("menuitem", { name: "Deselect tone" }));
    expect(JSON.parse(savedUsers(ipc).at(-1)!.activeToneIds as string)).toEqual(["default"]);
    await click(within(screen.getByTestId("shortlist-default")).getByRole("button", { name: "Tone options" }));
    expect(screen.queryByRole("menuitem", { name: "Deselect tone" })).toBeNull();
    await click(screen.getByRole("menuitem", { name: "View full prompt" }));
    const dialog = screen.getByTestId("tone-prompt");
    expect(within(dialog).getByText(/^- WORD CHOICE/)).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Edit tone" })).toBeNull();
  });

  it("links to the shortcuts while no switch hotkey is saved, else shows its keys", async () => {
    await openTonePage();
    await click(screen.getByRole("button", { name: "set up a hotkey" }));
    expect(getState().settings.shortcutsDialogOpen).toBe(true);
    await openTonePage({ hotkey_list: [{ id: "h", actionName: "switch-writing-style", keys: ["ControlLeft", "KeyT"] }] });
    expect(screen.getByTestId("shortlist").textContent).toMatch(/Switch between them using the .*T.* hotkey\./);
  });
});

describe("the tone editor", () => {
  it("creates a tone after the largest sort order, stores it and lists it again after a reload", async () => {
    const table = toneTable();
    const { ipc } = await openTonePage(table.answers);
    expect(nextSortOrder(Object.values(getState().toneById))).toBe(11);
    await click(screen.getByRole("button", { name: "New tone" }));
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    type("Name", "x".repeat(121));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toHaveLength(120);
    type("Name", "  Captain  ");
    type("Prompt", " Give orders. ");
    expect(screen.getByText("14/8000")).toBeTruthy();
    await click(create);
    const sent = (ipc.callsOf("tone_upsert")[0].args as { tone: Record<string, unknown> }).tone;
    expect(sent).toMatchObject({ name: "Captain", promptTemplate: "Give orders.", sortOrder: 11 });
    expect(Object.keys(sent)).toEqual(["id", "name", "promptTemplate", "createdAt", "sortOrder"]);
    expect(getState().toneEditor.open).toBe(false);
    expect(getState().snackbarMessage).toBe("Tone saved successfully");
    // Saved, activated and selected.
    expect(savedUsers(ipc).at(-1)).toMatchObject({ selectedToneId: sent.id });
    expect(table.rows.has(sent.id as string)).toBe(true);
    await openTonePage(table.answers);
    expect(screen.getByTestId(`tone-card-${sent.id as string}`).textContent).toContain("Captain");
  });

  it("keeps the dialog and the fields when the save fails, and stores nothing", async () => {
    const { ipc } = await openTonePage({ tone_upsert: fails("disk I/O error") });
    await click(screen.getByRole("button", { name: "New tone" }));
    type("Name", "Captain");
    type("Prompt", "Give orders.");
    await click(screen.getByRole("button", { name: "Create" }));
    expect(ipc.callsOf("tone_upsert")).toHaveLength(1);
    expect(getState().toneEditor.open).toBe(true);
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Captain");
    expect(getState().snackbarMessage).toBe("disk I/O error");
    expect(Object.values(getState().toneById).some((t) => t.name === "Captain")).toBe(false);
  });

  it("edits the user's own tone only once something changed, and deletes it after asking", async () => {
    const table = toneTable();
    const { ipc } = await openTonePage(table.answers);
    await click(within(screen.getByTestId("tone-card-mine")).getByRole("button", { name: "Edit" }));
    expect(screen.getByText("Edit tone")).toBeTruthy();
    const save = screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    type("Prompt", "Talk like a pirate.");
    await click(save);
    await act(() => settle(400)); // the dialog's exit
    expect((ipc.callsOf("tone_upsert")[0].args as { tone: object }).tone).toEqual({ ...MINE, promptTemplate: "Talk like a pirate." });

    await click(within(screen.getByTestId("tone-card-mine")).getByRole("button", { name: "Edit" }));
    await click(within(screen.getByTestId("tone-editor")).getByRole("button", { name: "Delete" }));
    expect(screen.getByText("Are you sure you want to delete this tone?")).toBeTruthy();
    await click(within(screen.getByTestId("delete-tone")).getByRole("button", { name: "Delete" }));
    expect(ipc.callsOf("tone_delete").map((c) => c.args)).toEqual([{ id: "mine" }]);
    expect(getState().toneById.mine).toBeUndefined();
    expect(getState().toneEditor.open).toBe(false);
    expect(table.rows.size).toBe(0);
  });

  it("a failed delete keeps the tone", async () => {
    await openTonePage({ tone_delete: fails("database is locked") });
    await click(within(screen.getByTestId("tone-card-mine")).getByRole("button", { name: "Edit" }));
    await click(within(screen.getByTestId("tone-editor")).getByRole("button", { name: "Delete" }));
    await click(within(screen.getByTestId("delete-tone")).getByRole("button", { name: "Delete" }));
    expect(getState().toneById.mine).toBeTruthy();
    expect(getState().snackbarMessage).toBe("database is locked");
  });

  it("starts a copy of a system tone from its name and prompt", async () => {
    await openTonePage();
    await click(within(screen.getByTestId("tone-card-email")).getByRole("button", { name: "Duplicate & edit" }));
    expect(screen.getByText("Your version of Email")).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Email (my version)");
    expect((screen.getByLabelText("Prompt") as HTMLInputElement).value).toBe(getState().toneById.email.promptTemplate);
    expect(within(screen.getByTestId("tone-editor")).queryByRole("button", { name: "Delete" })).toBeNull();
  });
});

describe("which tone, where", () => {
  const appsAnswers = { user_get_one: { ...USER, stylingMode: "app" }, user_preferences_get: API_PREFS, api_key_list: [KEY], app_target_list: [SLACK, KITTY] };

  it("switches the styling mode by its tabs", async () => {
    const { ipc } = await openTonePage();
    await click(screen.getByRole("tab", { name: "Which tone, where" }));
    expect(savedUsers(ipc).at(-1)).toMatchObject({ stylingMode: "app" });
    expect(screen.getByTestId("app-tones")).toBeTruthy();
  });

  it("lists the apps by name and stores a paste key with every other field as stored", async () => {
    const { ipc } = await openTonePage(appsAnswers);
    expect(screen.getAllByTestId(/^app-row-/).map((r) => r.dataset.testid)).toEqual(["app-row-kitty", "app-row-slack"]);
    await click(within(screen.getByTestId("app-row-slack")).getByRole("button", { name: "App options" }));
    await click(screen.getByRole("menuitem", { name: "Terminal (Ctrl+Shift+V)" }));
    expect(ipc.callsOf("app_target_upsert").map((c) => c.args)).toEqual([{ args: { id: "slack", name: "Slack", toneId: null, iconPath: null, pasteKeybind: "ctrl+shift+v" } }]);
    expect(getState().appTargetById.slack.pasteKeybind).toBe("ctrl+shift+v");
  });

  it.each([
    ["paste key", "Default (Ctrl+V)", "app_target_upsert", "Failed to update app target paste keybind"],
    ["removal", "Remove this app", "app_target_delete", "Failed to delete app target"],
  ])("a failed %s keeps the app as stored and shows the error", async (_case, item, command, logText) => {
    const { ipc } = await openTonePage({ ...appsAnswers, [command]: fails("database is locked") });
    await click(within(screen.getByTestId("app-row-kitty")).getByRole("button", { name: "App options" }));
    await click(screen.getByRole("menuitem", { name: item }));
    expect(ipc.callsOf(command)).toHaveLength(1);
    expect(getState().appTargetById.kitty).toMatchObject(KITTY);
    expect(screen.getByTestId("app-row-kitty")).toBeTruthy();
    expect(getState().snackbarMessage).toBe("database is locked");
    expect(logMessages(ipc).some((m) => m.startsWith(logText))).toBe(true);
  });

  it("removes an app", async () => {
    const { ipc } = await openTonePage(appsAnswers);
    await click(within(screen.getByTestId("app-row-kitty")).getByRole("button", { name: "App options" }));
    await click(screen.getByRole("menuitem", { name: "Remove this app" }));
    expect(ipc.callsOf("app_target_delete").map((c) => c.args)).toEqual([{ id: "kitty" }]);
    expect(screen.queryByTestId("app-row-kitty")).toBeNull();
  });

  it("gives a tone made from an app's picker to that app", async () => {
    const { ipc } = await openTonePage(appsAnswers);
    await act(async () => {
      fireEvent.mouseDown(within(screen.getByTestId("app-row-slack")).getByRole("combobox"));
      await settle(10);
    });
    await click(screen.getByRole("option", { name: "New tone" }));
    expect(getState().toneEditor).toMatchObject({ open: true, mode: "create", targetId: "slack" });
    type("Name", "Captain");
    type("Prompt", "Give orders.");
    await click(screen.getByRole("button", { name: "Create" }));
    const id = (ipc.callsOf("tone_upsert")[0].args as { tone: { id: string } }).tone.id;
    expect(ipc.callsOf("app_target_upsert").at(-1)!.args).toEqual({ args: { ...SLACK, createdAt: undefined, toneId: id } });
    expect(getState().appTargetById.slack.toneId).toBe(id);
  });

  it("keeps the pickers off while rewriting is off, with the way to turn it on", async () => {
    await openTonePage({ ...appsAnswers, user_preferences_get: { ...API_PREFS, postProcessingMode: "none" } });
    expect(screen.getAllByTestId("needs-rewriting")).toHaveLength(3);
    for (const picker of screen.getAllByRole("combobox")) expect(picker.getAttribute("aria-disabled")).toBe("true");
  });

  it("shows how an app gets here while there is none", async () => {
    await openTonePage({ ...appsAnswers, app_target_list: [] });
    expect(screen.getByTestId("no-apps").textContent).toContain("No apps yet");
  });
});

describe("app targets", () => {
  it("are loaded with missing icon files cleared", async () => {
    const withIcon = { ...SLACK, iconPath: "unknown-user/app-icons/slack.png" };
    const { ipc } = await openTonePage({ app_target_list: [withIcon, KITTY], storage_exists_many: [false] });
    expect(ipc.callsOf("storage_exists_many").map((c) => c.args)).toEqual([{ paths: ["unknown-user/app-icons/slack.png"] }]);
    expect(ipc.callsOf("app_target_upsert").map((c) => c.args)).toEqual([{ args: { id: "slack", name: "Slack", toneId: null, iconPath: null, pasteKeybind: null } }]);
    expect(logMessages(ipc)).toContain("Clearing 1 app icon(s) missing from disk");
    expect(getState().appTargetById.slack.iconPath).toBeNull();
  });

  it("keep the loaded list when the icon check fails", async () => {
    const withIcon = { ...SLACK, iconPath: "unknown-user/app-icons/slack.png" };
    const { ipc } = await openTonePage({ app_target_list: [withIcon], storage_exists_many: fails("no storage") });
    expect(ipc.callsOf("app_target_upsert")).toHaveLength(0);
    expect(logMessages(ipc)).toContain("Failed to check app icon files: no storage");
    expect(getState().appTargetById.slack.iconPath).toBe("unknown-user/app-icons/slack.png");
  });

  it.each([
    ["Com.Example.App!!", "com_example_app"],
    ["  Slack  ", "slack"],
    ["a__b--c", "a_b_c"],
  ])("take the id of the app %j as %j", (appId, id) => {
    expect(appTargetIdOf(appId)).toBe(id);
  });

  it("take a generated id for an app id of punctuation only", () => {
    expect(appTargetIdOf("!!!")).toMatch(/^app_target_[0-9a-f]{32}$/);
  });

  it("register a new app with its uploaded icon, and store nothing for a known app with an icon", async () => {
    const { ipc } = await openTonePage({
      app_target_list: [{ ...KITTY, iconPath: "unknown-user/app-icons/kitty.png" }],
      storage_exists_many: [true],
      storage_upload_data: null,
      get_current_app_info: { appId: "Slack", appName: " Slack ", iconBase64: btoa("PNG"), isSelf: false },
    });
    await act(() => registerCurrentAppTarget());
    expect(ipc.callsOf("storage_upload_data").map((c) => c.args)).toEqual([{ args: { path: "unknown-user/app-icons/slack.png", data: [80, 78, 71] } }]);
    expect(ipc.callsOf("app_target_upsert").map((c) => c.args)).toEqual([{ args: { id: "slack", name: "Slack", toneId: null, iconPath: "unknown-user/app-icons/slack.png", pasteKeybind: null } }]);
    ipc.answers.get_current_app_info = { appId: "kitty", appName: "kitty", iconBase64: btoa("PNG"), isSelf: false };
    await act(() => registerCurrentAppTarget());
    expect(ipc.callsOf("app_target_upsert")).toHaveLength(1);
  });
});
