// The keyboard-shortcuts and dictation-language dialogs in the main window: captures into the hotkey
// field, the saves behind them (answers out of order, failures), the overlap warnings, and the held keys
// the window tracks itself when the back end answers "bridge".
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { setSettingsDialogOpen } from "../../state/settings";
import { getState } from "../../state/store";
import type { Hotkey } from "../../types/records";
import { deferred, FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";
import { resetHotkeyWritesForTests } from "../hotkeys/hotkeyActions";
import { HotkeyCapture } from "./HotkeyField";

afterEach(() => {
  vi.restoreAllMocks();
  resetHotkeyWritesForTests();
});

const USER = { id: "local-user-id", name: "Ann", bio: "", onboarded: true, preferredLanguage: "en" };

// The pill's commands, answered so the dictation controller beside the dialogs stays quiet.
const PILL = { set_pill_hover_enabled: null, set_pill_visibility: null, set_pill_window_size: null, notify_pill_style_info: null };

async function openWindow(answers: Record<string, unknown> = {}) {
  const window = freshWindow({ answers: { ...FRESH_INSTALL, user_get_one: USER, tone_list: [], ...PILL, ...answers } });
  const view = render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={createTestRouter(["/dashboard"])} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(20));
  return { ...window, view };
}

async function openDialog(flag: "shortcutsDialogOpen" | "dictationLanguageDialogOpen") {
  await act(async () => {
    setSettingsDialogOpen(flag, true);
    await settle();
  });
}

/** The back end's keyboard listener reporting the held keys, one report at a time. */
async function hold(ipc: { emit(e: string, p: unknown): void }, ...reports: string[][]) {
  for (const keys of reports) {
    await act(async () => {
      ipc.emit("keys_held", { keys });
      await settle();
    });
  }
}

const rowOf = (action: string) => screen.getByTestId(`hotkey-row-${action}`);
const fieldOf = (action: string) => within(rowOf(action)).getAllByTestId("hotkey-field")[0];

describe("hotkey capture", () => {
  it.each([
    ["Ctrl, Shift, K, then a release", [], [["ControlLeft"], ["ControlLeft", "ShiftLeft"], ["ControlLeft", "ShiftLeft", "KeyK"], ["ControlLeft", "KeyK"]], ["ControlLeft", "ShiftLeft", "KeyK"], true],
    ["Escape first", [], [["Escape"]], null, true],
    ["Escape after Ctrl", [], [["ControlLeft"], ["ControlLeft", "Escape"]], ["ControlLeft", "Escape"], false],
    ["nothing held", [], [[]], null, false],
    // The listener sorts what it reports: the combination keeps the order of the presses.
    ["Ctrl, Alt, D reported sorted", [], [["ControlLeft"], ["Alt", "ControlLeft"], ["Alt", "ControlLeft", "KeyD"], ["Alt", "ControlLeft"]], ["ControlLeft", "Alt", "KeyD"], true],
    // The Tab that moved the focus into the field, reported after the focus came.
    ["Tab down at the start", ["Tab"], [["Tab"], [], ["ControlLeft"], ["ControlLeft", "KeyJ"], ["KeyJ"]], ["ControlLeft", "KeyJ"], true],
    ["Tab pressed again later", ["Tab"], [[], ["ControlLeft"], ["ControlLeft", "Tab"], ["ControlLeft"]], ["ControlLeft", "Tab"], true],
  ])("%s", (_name, atStart, reports, last, ends) => {
    const capture = new HotkeyCapture(atStart);
    let combination: string[] | null = null;
    let ended = false;
    for (const keys of reports) {
      const step = capture.next(keys);
      if (step === "end") ended = true;
      else if (step) combination = step;
    }
    expect(combination).toEqual(last);
    expect(ended).toBe(ends);
  });

  it("stores the whole combination even when the saves are answered in reverse order", async () => {
    // The back end keeps what a save carried at the moment it is answered.
    const stored = new Map<string, string[]>();
    const pending: { hotkey: Hotkey; answer: ReturnType<typeof deferred> }[] = [];
    const { ipc } = await openWindow({
      hotkey_list: [{ id: "h1", actionName: "dictate", keys: ["ControlLeft", "Space"] }],
      hotkey_save: ({ hotkey }: { hotkey: Hotkey }) => {
        const answer = deferred();
        pending.push({ hotkey, answer });
        return answer.promise.then(() => {
          stored.set(hotkey.id, hotkey.keys);
          return hotkey;
        });
      },
    });
    await openDialog("shortcutsDialogOpen");
    expect(fieldOf("dictate").textContent).toBe("Ctrl + Space");
    act(() => fieldOf("dictate").focus());
    expect(getState().isRecordingHotkey).toBe(true);
    expect(fieldOf("dictate").textContent).toBe("Recording keys...");
    await hold(ipc, ["ControlLeft"], ["ControlLeft", "ShiftLeft"], ["ControlLeft", "ShiftLeft", "KeyK"], ["ControlLeft", "KeyK"]);
    expect(getState().isRecordingHotkey).toBe(false);
    expect(fieldOf("dictate").textContent).toBe("Ctrl + Shift + K");
    // Answer whatever is outstanding, newest first, until the back end has nothing left to answer.
    for (let answered = 0; pending.length > answered; ) {
      const open = pending.slice(answered).reverse();
      answered = pending.length;
      for (const { answer } of open) answer.resolve(null);
      await act(() => settle());
    }
    expect(stored.get("h1")).toEqual(["ControlLeft", "ShiftLeft", "KeyK"]);
    expect(getState().hotkeyById.h1.keys).toEqual(["ControlLeft", "ShiftLeft", "KeyK"]);
    expect(ipc.callsOf("sync_hotkey_combos").at(-1)?.args).toEqual({ combos: [["ControlLeft", "ShiftLeft", "KeyK"]] });
  });

  it("Escape as the first key leaves the hotkey as it was", async () => {
    const { ipc } = await openWindow({ hotkey_list: [{ id: "h1", actionName: "dictate", keys: ["ControlLeft", "KeyJ"] }], hotkey_save: { __echo: "hotkey" } });
    await openDialog("shortcutsDialogOpen");
    act(() => fieldOf("dictate").focus());
    await hold(ipc, ["Escape"], []);
    expect(getState().isRecordingHotkey).toBe(false);
    expect(ipc.callsOf("hotkey_save")).toHaveLength(0);
    expect(fieldOf("dictate").textContent).toBe("Ctrl + J");
  });

  it("a failed save is shown and the field keeps the new keys", async () => {
    const { ipc } = await openWindow({ hotkey_save: fails("disk full") });
    await openDialog("shortcutsDialogOpen");
    act(() => fieldOf("open-chat").focus());
    await hold(ipc, ["ControlLeft"], ["ControlLeft", "KeyO"], []);
    await act(() => settle());
    expect(screen.getByText("Failed to save hotkey. Please try again.")).toBeTruthy();
    expect(fieldOf("open-chat").textContent).toBe("Ctrl + O");
  });
});

describe("hotkey setting row", () => {
  it("shows the default, reverts only a changed primary, and adds an empty one that leaves the defaults working", async () => {
    const { ipc } = await openWindow({ hotkey_save: { __echo: "hotkey" }, hotkey_delete: null });
    await openDialog("shortcutsDialogOpen");
    const revert = () => within(rowOf("dictate")).queryByRole("button", { name: "Revert to default hotkey" });
    expect(fieldOf("dictate").textContent).toBe("Ctrl + Space");
    expect(revert()).toBeNull();
    await act(async () => {
      fireEvent.click(within(rowOf("dictate")).getByRole("button", { name: "Add another" }));
      await settle();
    });
    expect(fieldOf("dictate").textContent).toBe("Set hotkey");
    expect(revert()).not.toBeNull();
    expect(ipc.callsOf("sync_hotkey_combos").at(-1)?.args).toEqual({ combos: [["ControlLeft", "Space"]] });
    await act(async () => {
      fireEvent.click(revert()!);
      await settle();
    });
    expect(fieldOf("dictate").textContent).toBe("Ctrl + Space");
    expect(revert()).toBeNull();
    // An action without defaults or saved keys: an empty field and no "Add another"; once captured, a delete button.
    expect(fieldOf("open-chat").textContent).toBe("Set hotkey");
    expect(within(rowOf("open-chat")).queryByRole("button", { name: "Add another" })).toBeNull();
    act(() => fieldOf("open-chat").focus());
    await hold(ipc, ["ControlLeft"], ["ControlLeft", "KeyO"], ["KeyO"]);
    expect(fieldOf("open-chat").textContent).toBe("Ctrl + O");
    await act(async () => {
      fireEvent.click(within(rowOf("open-chat")).getByRole("button", { name: "Delete hotkey" }));
      await settle();
    });
    expect(ipc.callsOf("hotkey_delete")).toHaveLength(1);
    expect(fieldOf("open-chat").textContent).toBe("Set hotkey");
    expect(within(rowOf("open-chat")).queryByRole("button", { name: "Add another" })).toBeNull();
  });

  it.each([
    ["Ctrl + K beside Ctrl + Shift + K", ["ControlLeft", "ShiftLeft", "KeyK"], 2],
    ["Ctrl + K beside Alt + K", ["Alt", "KeyK"], 0],
  ])("%s warns in $2 rows", async (_name, other, warnings) => {
    await openWindow({
      hotkey_list: [
        { id: "a", actionName: "dictate", keys: ["ControlLeft", "KeyK"] },
        { id: "b", actionName: "open-chat", keys: other },
      ],
    });
    await openDialog("shortcutsDialogOpen");
    const warned = screen.queryAllByText("This shortcut overlaps with another. One may trigger both actions.");
    expect(warned).toHaveLength(warnings);
    if (warnings) {
      expect(within(rowOf("dictate")).queryByTestId("hotkey-overlap")).not.toBeNull();
      expect(within(rowOf("open-chat")).queryByTestId("hotkey-overlap")).not.toBeNull();
    }
  });
});

describe("dictation-language dialog", () => {
  const LANGUAGE_HOTKEYS = [
    { id: "d", actionName: "dictate", keys: ["ControlLeft", "Space"] },
    { id: "l1", actionName: "additional-language:de", keys: ["ControlLeft", "KeyD"] },
    { id: "l2", actionName: "additional-language:fr", keys: ["ControlLeft", "KeyF"] },
  ];

  it("deleting the first of three rows makes the second the primary; new hotkeys are stored before old ones go", async () => {
    const { ipc } = await openWindow({ hotkey_list: LANGUAGE_HOTKEYS, hotkey_save: { __echo: "hotkey" }, hotkey_delete: null });
    await openDialog("dictationLanguageDialogOpen");
    const rows = screen.getAllByTestId("language-row");
    expect(rows.map((r) => within(r).getByTestId("hotkey-field").textContent)).toEqual(["Ctrl + Space", "Ctrl + D", "Ctrl + F"]);
    fireEvent.click(within(rows[0]).getByRole("button", { name: "Remove language" }));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle(20);
    });
    expect(getState().settings.dictationLanguageDialogOpen).toBe(false);
    expect(ipc.callsOf("user_set_one").at(-1)?.args).toMatchObject({ user: { preferredLanguage: "de" } });
    const order = ipc.calls.filter((c) => c.command === "hotkey_save" || c.command === "hotkey_delete").map((c) => c.command);
    expect(order).toEqual(["hotkey_save", "hotkey_save", "hotkey_delete", "hotkey_delete"]);
    expect(ipc.callsOf("hotkey_save")[0].args).toEqual({ hotkey: { id: "d", actionName: "dictate", keys: ["ControlLeft", "KeyD"] } });
    expect(ipc.callsOf("hotkey_save")[1].args).toMatchObject({ hotkey: { actionName: "additional-language:fr", keys: ["ControlLeft", "KeyF"] } });
    expect(Object.values(getState().hotkeyById).map((h) => h.actionName).sort()).toEqual(["additional-language:fr", "dictate"]);
  });

  it("a failed save deletes nothing and reloads the hotkeys as stored", async () => {
    let saves = 0;
    const { ipc } = await openWindow({
      hotkey_list: LANGUAGE_HOTKEYS,
      hotkey_save: ({ hotkey }: { hotkey: Hotkey }) => (++saves === 2 ? fails("database is locked") : hotkey),
      hotkey_delete: null,
    });
    await openDialog("dictationLanguageDialogOpen");
    fireEvent.click(screen.getByRole("button", { name: "Add language" }));
    expect(screen.getAllByTestId("language-row")).toHaveLength(4);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle(20);
    });
    expect(ipc.callsOf("hotkey_delete")).toHaveLength(0);
    expect(ipc.callsOf("hotkey_list")).toHaveLength(2);
    expect(screen.getByText("database is locked")).toBeTruthy();
    expect(Object.keys(getState().hotkeyById).sort()).toEqual(["d", "l1", "l2"]);
    expect(getState().settings.hotkeyIds).toEqual(["d", "l1", "l2"]);
  });

  it("warns while one row's keys lie inside another's and adds rows with the first free language", async () => {
    await openWindow({ hotkey_list: [{ id: "l1", actionName: "additional-language:en", keys: ["ControlLeft"] }] });
    await openDialog("dictationLanguageDialogOpen");
    expect(screen.getByText("Some hotkeys share overlapping keys, which may cause conflicts.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add language" }));
    const rows = screen.getAllByTestId("language-row");
    // "auto" is the first of the list; the primary and the first extra use "en".
    expect(within(rows[2]).getByRole("combobox").textContent).toBe("Auto-detect");
  });
});

describe("keys tracked by the window", () => {
  it("with the bridge strategy the window's own keys are the held keys, and a field captures from them", async () => {
    const { ipc } = await openWindow({ get_hotkey_strategy: "bridge", sync_compositor_hotkeys: null, hotkey_save: { __echo: "hotkey" } });
    const key = (type: "keyDown" | "keyUp", code: string, target: Element | Window = window) =>
      act(async () => {
        fireEvent[type](target, { code });
        await settle();
      });
    await key("keyDown", "ControlLeft");
    await key("keyDown", "AltRight");
    expect(getState().keysHeld).toEqual(["AltGr", "ControlLeft"]);
    // The listener's reports are not the held keys in this strategy.
    await hold(ipc, ["KeyQ"]);
    expect(getState().keysHeld).toEqual(["AltGr", "ControlLeft"]);
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(getState().keysHeld).toEqual([]);

    await openDialog("shortcutsDialogOpen");
    const field = fieldOf("open-chat");
    act(() => field.focus());
    await key("keyDown", "ShiftLeft", field);
    await key("keyDown", "Digit2", field);
    await key("keyUp", "Digit2", field);
    expect(getState().isRecordingHotkey).toBe(false);
    expect(ipc.callsOf("hotkey_save").at(-1)?.args).toMatchObject({ hotkey: { actionName: "open-chat", keys: ["ShiftLeft", "Num2"] } });
    expect(ipc.callsOf("sync_compositor_hotkeys").length).toBeGreaterThan(0);
  });
});
