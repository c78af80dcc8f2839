import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createDefaultState } from "./clientState";
import { createClientStore, getState, LOCAL_STATE_KEY, updateState, useClientState } from "./store";
import { showErrorSnackbar, showSnackbar } from "./notices";
import { readLocalFlag, removeLocalValue, writeLocalValue } from "./localValues";
import { freshWindow } from "../test/harness";

const stored = (value: unknown) => window.localStorage.setItem(LOCAL_STATE_KEY, JSON.stringify(value));

describe("restoring the persisted slices", () => {
  it.each([
    ["absent", undefined, createDefaultState().local, "signal"],
    ["not JSON", "{nope", createDefaultState().local, "signal"],
    ["another version", { state: { local: { assistantModeEnabled: true }, colorTheme: "ember" }, version: 1 }, createDefaultState().local, "signal"],
    ["version 0", { state: { local: { assistantModeEnabled: true, powerModeEnabled: false, screenContextEnabled: false }, colorTheme: "ember" }, version: 0 }, { assistantModeEnabled: true, powerModeEnabled: false, screenContextEnabled: false }, "ember"],
    // A stored `local` replaces the default record whole: a field it lacks stays absent.
    ["local without a field", { state: { local: { assistantModeEnabled: true, powerModeEnabled: true } }, version: 0 }, { assistantModeEnabled: true, powerModeEnabled: true }, "signal"],
  ])("%s", (_, value, local, theme) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    if (typeof value === "string") window.localStorage.setItem(LOCAL_STATE_KEY, value);
    else if (value !== undefined) stored(value);
    const store = createClientStore({ persist: false });
    expect(store.getState().local).toEqual(local);
    expect(store.getState().colorTheme).toBe(theme);
    expect(error.mock.calls.length > 0).toBe(_ === "another version");
    error.mockRestore();
  });

  it("keeps the other defaults of the state whatever was stored", () => {
    stored({ state: { local: { assistantModeEnabled: true }, userPrefs: { userId: "x" } }, version: 0 });
    expect(createClientStore({ persist: false }).getState().userPrefs).toBeNull();
  });
});

describe("persisting", () => {
  it("the main window writes local and colorTheme after every update", () => {
    const store = createClientStore({ persist: true });
    store.updateState((s) => void (s.colorTheme = "ember"));
    expect(JSON.parse(window.localStorage.getItem(LOCAL_STATE_KEY)!)).toEqual({
      state: { local: { assistantModeEnabled: false, powerModeEnabled: false, screenContextEnabled: true }, colorTheme: "ember" },
      version: 0,
    });
  });

  it("an overlay never writes its stale copy over the main window's", () => {
    const overlay = createClientStore({ persist: false });
    const main = createClientStore({ persist: true });
    main.updateState((s) => void (s.local.assistantModeEnabled = true));
    const saved = window.localStorage.getItem(LOCAL_STATE_KEY);
    overlay.updateState((s) => void (s.overlayPhase = "recording"));
    overlay.updateState((s) => void (s.colorTheme = "ember"));
    expect(window.localStorage.getItem(LOCAL_STATE_KEY)).toBe(saved);
  });

  it("notifies nobody for a mutation that changes nothing", () => {
    const store = createClientStore({ persist: false });
    const listener = vi.fn();
    store.api.subscribe(listener);
    store.updateState(() => undefined);
    expect(listener).not.toHaveBeenCalled();
    store.updateState((s) => void (s.keysHeld = ["KeyA"]));
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("selectors", () => {
  it("redraw a view only when the selected value changes deeply", () => {
    freshWindow();
    let renders = 0;
    function View() {
      renders++;
      const keys = useClientState((s) => [...s.keysHeld]);
      return <span>{keys.join("+")}</span>;
    }
    const view = render(<View />);
    const before = renders;
    act(() => updateState((s) => void (s.keysHeld = [])));
    act(() => updateState((s) => void (s.audioLevels = [0.5])));
    expect(renders).toBe(before);
    act(() => updateState((s) => void (s.keysHeld = ["MetaLeft", "KeyA"])));
    expect(view.container.textContent).toBe("MetaLeft+KeyA");
  });
});

describe("snackbar", () => {
  it.each([
    [100, 5000],
    [101, 10000],
  ])("a message of %i characters stays %i ms", (length, duration) => {
    freshWindow();
    showSnackbar("x".repeat(length));
    expect(getState().snackbarDuration).toBe(duration);
  });

  it("shows the same message twice, and error values as their text form", () => {
    freshWindow();
    showSnackbar("Saved", { mode: "success", duration: 1500, transitionDuration: 200 });
    showSnackbar("Saved", { mode: "success", duration: 1500 });
    expect(getState()).toMatchObject({ snackbarCounter: 2, snackbarMode: "success", snackbarDuration: 1500 });
    expect(getState().snackbarTransitionDuration).toBeUndefined();
    showErrorSnackbar(new TypeError("bad input"));
    expect(getState()).toMatchObject({ snackbarMessage: "TypeError: bad input", snackbarMode: "error" });
    showErrorSnackbar("plain text");
    expect(getState().snackbarMessage).toBe("plain text");
  });
});

describe("local values", () => {
  it("mirror writes in the cache and never fail the caller", () => {
    freshWindow();
    writeLocalValue("qorda:x", true);
    expect(readLocalFlag("qorda:x")).toBe(true);
    expect(getState().localStorageCache).toEqual({ "qorda:x": true });
    removeLocalValue("qorda:x");
    expect(getState().localStorageCache).toEqual({});
    window.localStorage.setItem("qorda:y", '"true"');
    expect(readLocalFlag("qorda:y")).toBe(false);
    window.localStorage.setItem("qorda:z", "{bad");
    expect(readLocalFlag("qorda:z")).toBe(false);

    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(() => writeLocalValue("qorda:big", 1)).not.toThrow();
    expect(getState().localStorageCache["qorda:big"]).toBe(1);
    expect(error.mock.calls[0][0]).toBe('Unable to set localStorage key "qorda:big":');
    setItem.mockRestore();
    error.mockRestore();
  });
});
