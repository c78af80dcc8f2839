// Hotkey matching: the press/hold/lock machine, the hold and tap rules, the push to the back end, key names.
import { describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { freshWindow, settle } from "../../test/harness";
import { setUpDictation } from "../llm/testState";
import {
  formatKeyName,
  getHotkeyCombos,
  HoldHotkeyBinding,
  hotkeyCombosToPush,
  HotkeyController,
  listenerKeyName,
  syncHotkeyCombos,
  TapHotkeyBinding,
  type BindingInput,
} from "./hotkeys";

function clockedController() {
  let t = 1000;
  const events: string[] = [];
  const c = new HotkeyController(() => events.push("on"), () => events.push("off"), () => t);
  return { c, events, advance: (ms: number) => (t += ms) };
}

const input = (keysHeld: string[], combos: Record<string, string[][]>, extra: Partial<BindingInput> = {}): BindingInput => ({
  keysHeld,
  combosOf: (a) => combos[a] ?? [],
  triggers: {},
  disabled: false,
  ...extra,
});

describe("HotkeyController", () => {
  it("locks on a tap, stops on the next tap, and ignores a long press while locked", () => {
    const { c, events, advance } = clockedController();
    c.handlePress();
    advance(300);
    c.handleRelease();
    expect([c.isActive, c.isLocked]).toEqual([true, true]);
    c.handlePress();
    advance(600);
    c.handleRelease();
    expect([c.isActive, c.isLocked]).toEqual([true, true]);
    c.handlePress();
    advance(100);
    c.handleRelease();
    expect(c.isActive).toBe(false);
    expect(events).toEqual(["on", "off"]);
  });

  it("is push-to-talk when held 500 ms or longer; reset calls back, forceReset does not", () => {
    const { c, events, advance } = clockedController();
    c.handlePress();
    advance(500);
    c.handleRelease();
    expect(events).toEqual(["on", "off"]);
    c.toggle();
    expect([c.isActive, c.isLocked, c.hasHadRelease]).toEqual([true, true, true]);
    c.forceReset();
    expect(events).toEqual(["on", "off", "on"]);
    c.toggle();
    c.reset();
    expect(events).toEqual(["on", "off", "on", "on", "off"]);
    expect(c.hasHadRelease).toBe(false);
  });
});

describe("HoldHotkeyBinding", () => {
  const combos = { dictate: [["ControlLeft", "Space"]] };

  it.each([
    [["ControlLeft", "controlleft", "Space"], true],
    [["ControlLeft", "Space", "ShiftLeft"], false],
    [["Space"], false],
  ])("held %j activates: %s", (held, active) => {
    const { c } = clockedController();
    const b = new HoldHotkeyBinding([{ actionName: "dictate", controller: c }]);
    b.evaluate(input([], combos));
    b.evaluate(input(held, combos));
    expect(c.isActive).toBe(active);
  });

  it("a combination already held when the binding becomes enabled must be pressed again", () => {
    const { c } = clockedController();
    const b = new HoldHotkeyBinding([{ actionName: "dictate", controller: c }]);
    b.evaluate(input(["ControlLeft", "Space"], combos, { disabled: true }));
    b.evaluate(input(["ControlLeft", "Space"], combos));
    expect(c.isActive).toBe(false);
    b.evaluate(input([], combos));
    b.evaluate(input(["ControlLeft", "Space"], combos));
    expect(c.isActive).toBe(true);
  });

  it("disabling resets an active controller with its callback; a trigger toggles it", () => {
    const { c, events } = clockedController();
    const b = new HoldHotkeyBinding([{ actionName: "dictate", controller: c }]);
    b.evaluate(input([], combos, { triggers: { dictate: 0 } }));
    b.evaluate(input([], combos, { triggers: { dictate: 1 } }));
    expect(c.isActive).toBe(true);
    b.evaluate(input([], combos, { triggers: { dictate: 1 }, disabled: true }));
    expect(c.isActive).toBe(false);
    expect(events).toEqual(["on", "off"]);
  });
});

describe("TapHotkeyBinding", () => {
  const combos = { "cancel-transcription": [["Escape"]] };
  const run = (steps: string[][], firstDisabled = false) => {
    const fire = vi.fn();
    const b = new TapHotkeyBinding("cancel-transcription", fire);
    steps.forEach((held, i) => b.evaluate(input(held, combos, { disabled: firstDisabled && i === 0 })));
    return fire.mock.calls.length;
  };

  it.each([
    ["Escape alone", [[], ["Escape"], []], false, 1],
    ["Escape with KeyA", [[], ["Escape"], ["Escape", "KeyA"], []], false, 0],
    ["KeyA then Escape", [[], ["KeyA"], ["KeyA", "Escape"], ["KeyA"], []], false, 0],
    ["held when enabled", [["Escape"], ["Escape"], []], true, 0],
    ["held when enabled, then pressed again", [["Escape"], ["Escape"], [], ["Escape"], []], true, 1],
  ])("%s fires %#", (_name, steps, firstDisabled, fires) => {
    expect(run(steps as string[][], firstDisabled as boolean)).toBe(fires);
  });
});

describe("combinations and their push", () => {
  it("takes the Linux defaults, ignores empty stored hotkeys, and pushes what is enabled", async () => {
    const { ipc } = freshWindow({ answers: { sync_hotkey_combos: null } });
    setUpDictation();
    arrangeState((s) => {
      s.hotkeyById = {
        a: { id: "a", actionName: "dictate", keys: [] },
        b: { id: "b", actionName: "switch-writing-style", keys: ["ShiftLeft"] },
      };
    });
    expect(getHotkeyCombos(getState(), "dictate")).toEqual([["ControlLeft", "Space"]]);
    await syncHotkeyCombos();
    expect(ipc.callsOf("sync_hotkey_combos").at(-1)?.args).toEqual({ combos: [["ControlLeft", "Space"]] });
    arrangeState((s) => {
      s.activeRecordingMode = "dictate";
    });
    await syncHotkeyCombos();
    expect(ipc.callsOf("sync_hotkey_combos").at(-1)?.args).toEqual({ combos: [["ControlLeft", "Space"], ["Escape"]] });
    expect(hotkeyCombosToPush(getState()).bindings.map((b) => b.actionName)).toEqual(["dictate", "cancel-transcription"]);
  });

  it("a failed push only reaches the console", async () => {
    freshWindow({ answers: { sync_hotkey_combos: { __error: "no listener" } } });
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await syncHotkeyCombos();
    await settle();
    expect(spy).toHaveBeenCalledWith("Failed to sync hotkey combos to native", "no listener");
    spy.mockRestore();
  });
});

describe("key names", () => {
  it.each([
    ["KeyA", "linux", "A"],
    ["MetaLeft", "linux", "⊞"],
    ["MetaLeft", "macos", "⌘"],
    ["ControlRight", "linux", "Ctrl"],
    ["ShiftLeft", "macos", "⇧"],
    ["Alt", "linux", "Alt"],
    ["Function", "linux", "Fn"],
    ["Space", "linux", "Space"],
  ] as const)("%s on %s shows %s", (key, platform, text) => {
    expect(formatKeyName(key, platform)).toBe(text);
  });

  it.each([
    ["AltRight", "AltGr"],
    ["Digit7", "Num7"],
    ["Numpad3", "Kp3"],
    ["NumpadAdd", "KpPlus"],
    ["Period", "Dot"],
    ["KeyQ", "KeyQ"],
  ])("page code %s is %s", (code, name) => expect(listenerKeyName(code)).toBe(name));
});
