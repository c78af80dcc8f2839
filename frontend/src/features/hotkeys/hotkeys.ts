// Global hotkeys, recognised in the page: the held-key set from the back end's listener is matched against
// each action's combinations and turned into press/release signals (hold actions) or single fires (tap
// actions). The combinations are also pushed to the back end so its listener knows which presses to keep.
import { invokeCommand } from "../../bridge/ipc";
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { getOsPlatform } from "../../utils/common";
import { getStylingMode } from "../tones/selectors";
import { selectOnboarded } from "../user/selectors";

export const HOLD_THRESHOLD_MS = 500;
export const LANGUAGE_ACTION_PREFIX = "additional-language:";

const DEFAULT_COMBOS: Record<string, Record<"macos" | "windows" | "linux", string[][]>> = {
  dictate: { macos: [["Function"]], windows: [["MetaLeft", "ControlLeft"]], linux: [["ControlLeft", "Space"]] },
  "cancel-transcription": { macos: [["Escape"]], windows: [["Escape"]], linux: [["Escape"]] },
};

const TAP_ACTIONS = new Set(["switch-writing-style", "cancel-transcription", "open-chat"]);

export function platformDefaults(actionName: string): string[][] {
  const platform = getOsPlatform();
  const key = platform === "macos" || platform === "windows" ? platform : "linux";
  return DEFAULT_COMBOS[actionName]?.[key].map((c) => [...c]) ?? [];
}

export function getHotkeyCombos(state: ClientState, actionName: string): string[][] {
  const stored = Object.values(state.hotkeyById)
    .filter((h) => h.actionName === actionName && h.keys.length > 0)
    .map((h) => [...h.keys]);
  return stored.length > 0 ? stored : platformDefaults(actionName);
}

export interface LanguageHotkey {
  actionName: string;
  language: string;
  hotkeyCombos: string[][];
}

export function getLanguageHotkeys(state: ClientState): LanguageHotkey[] {
  const seen = new Set<string>();
  const result: LanguageHotkey[] = [];
  for (const hotkey of Object.values(state.hotkeyById)) {
    if (!hotkey.actionName.startsWith(LANGUAGE_ACTION_PREFIX)) continue;
    const language = hotkey.actionName.slice(LANGUAGE_ACTION_PREFIX.length);
    if (!language || seen.has(hotkey.actionName)) continue;
    seen.add(hotkey.actionName);
    result.push({ actionName: hotkey.actionName, language, hotkeyCombos: getHotkeyCombos(state, hotkey.actionName) });
  }
  return result;
}

export function isModifierKey(key: string): boolean {
  const k = key.toLowerCase();
  return ["meta", "control", "shift", "alt", "option", "function"].some((p) => k.startsWith(p));
}

export function isModifierOnly(combo: readonly string[]): boolean {
  return combo.length > 0 && combo.every(isModifierKey);
}

const keySet = (keys: readonly string[]) => new Set(keys.map((k) => k.toLowerCase()));

function comboMatches(held: Set<string>, combo: readonly string[]): boolean {
  if (combo.length === 0) return false;
  const wanted = keySet(combo);
  if (wanted.size !== held.size) return false;
  for (const k of wanted) if (!held.has(k)) return false;
  return true;
}

/** The press/hold/lock state machine of one hold action. */
export class HotkeyController {
  private active = false;
  private locked = false;
  private pressTimestamp: number | null = null;
  private lastReleaseTimestamp: number | null = null;
  private toggleInProgress = false;
  private disposed = false;

  constructor(
    private readonly onActivate: () => void,
    private readonly onDeactivate: () => void,
    private readonly now: () => number = Date.now,
  ) {}

  get isActive(): boolean {
    return this.active;
  }
  get isLocked(): boolean {
    return this.locked;
  }
  get hasHadRelease(): boolean {
    return this.lastReleaseTimestamp !== null;
  }

  handlePress(): void {
    this.pressTimestamp = this.now();
    if (!this.active) this.activate();
  }

  handleRelease(): void {
    const now = this.now();
    this.lastReleaseTimestamp = now;
    if (!this.active) return;
    const held = now - (this.pressTimestamp ?? now);
    if (held < HOLD_THRESHOLD_MS) {
      if (this.locked) this.deactivate();
      else this.locked = true;
    } else if (!this.locked) {
      this.deactivate();
    }
  }

  toggle(): void {
    if (this.toggleInProgress) return;
    this.toggleInProgress = true;
    try {
      if (this.active) this.deactivate();
      else {
        this.locked = true;
        this.lastReleaseTimestamp = this.now();
        this.activate();
      }
    } finally {
      this.toggleInProgress = false;
    }
  }

  reset(): void {
    this.lastReleaseTimestamp = null;
    this.deactivate();
  }

  forceReset(): void {
    this.active = false;
    this.locked = false;
    this.pressTimestamp = null;
  }

  dispose(): void {
    this.forceReset();
    this.disposed = true;
  }

  private activate(): void {
    this.active = true;
    if (!this.disposed) this.onActivate();
  }

  private deactivate(): void {
    const wasActive = this.active;
    this.active = false;
    this.locked = false;
    this.pressTimestamp = null;
    if (wasActive && !this.disposed) this.onDeactivate();
  }
}

export interface HoldAction {
  actionName: string;
  controller: HotkeyController;
}

/** What a binding evaluates: the held keys, the trigger counters and whether it is disabled. */
export interface BindingInput {
  keysHeld: readonly string[];
  combosOf: (actionName: string) => string[][];
  triggers: Record<string, number>;
  disabled: boolean;
}

export class HoldHotkeyBinding {
  private was = new Map<string, boolean>();
  private seenTriggers = new Map<string, number>();

  constructor(public actions: HoldAction[]) {}

  evaluate(input: BindingInput): void {
    const held = keySet(input.keysHeld);
    for (const { actionName, controller } of this.actions) {
      const combos = input.combosOf(actionName);
      const matches = combos.some((c) => comboMatches(held, c));
      const was = this.was.get(actionName) ?? false;
      const count = input.triggers[actionName] ?? 0;
      const rose = count > (this.seenTriggers.get(actionName) ?? count);
      this.seenTriggers.set(actionName, count);
      if (input.disabled) {
        this.was.set(actionName, matches);
        controller.reset();
        continue;
      }
      if (rose) controller.toggle();
      if (controller.isActive && !was && !controller.hasHadRelease) controller.forceReset();
      if (combos.every((c) => c.length === 0)) {
        this.was.set(actionName, false);
        // No key can hold it, but a pill click's locked recording needs none ("agent-dictate" has no default).
        if (!controller.isLocked) controller.reset();
        continue;
      }
      // Recorded first: a callback may change the store and so evaluate the binding again.
      this.was.set(actionName, matches);
      if (matches && !was) controller.handlePress();
      else if (!matches && was) controller.handleRelease();
    }
  }
}

export class TapHotkeyBinding {
  private previous = new Set<string>();
  private contaminated = new Map<string, boolean>();
  private wasDisabled = false;
  private seenTrigger: number | null = null;

  constructor(
    public actionName: string,
    private readonly onFire: () => void,
  ) {}

  evaluate(input: BindingInput): void {
    const held = keySet(input.keysHeld);
    const count = input.triggers[this.actionName] ?? 0;
    const rose = this.seenTrigger !== null && count > this.seenTrigger;
    this.seenTrigger = count;
    if (input.disabled) {
      this.previous = held;
      this.contaminated.clear();
      this.wasDisabled = true;
      return;
    }
    let fired = rose;
    const configured = new Set<string>();
    for (const combo of input.combosOf(this.actionName)) {
      if (combo.length === 0) continue;
      const c = keySet(combo);
      const id = [...c].sort().join("+");
      configured.add(id);
      const all = (set: Set<string>) => [...c].every((k) => set.has(k));
      const prevAll = all(this.previous);
      const nowAll = all(held);
      const prevExact = prevAll && this.previous.size === c.size;
      const nowExact = nowAll && held.size === c.size;
      if (this.wasDisabled && nowAll) this.contaminated.set(id, true);
      if (!prevAll && nowAll) this.contaminated.set(id, false);
      if (nowAll && !nowExact) this.contaminated.set(id, true);
      const fire = prevExact && !nowAll && !this.contaminated.get(id);
      if (!nowAll) this.contaminated.set(id, false);
      if (fire && !fired) {
        fired = true;
        break;
      }
    }
    for (const id of [...this.contaminated.keys()]) if (!configured.has(id)) this.contaminated.delete(id);
    this.previous = held;
    this.wasDisabled = false;
    if (fired) this.onFire();
  }
}

export interface HotkeyBindingPush {
  actionName: string;
  keys: string[];
}

/** The combinations the back end's listener is to keep from the focused application right now. */
export function hotkeyCombosToPush(state: ClientState): { combos: string[][]; bindings: HotkeyBindingPush[] } {
  const actions = new Set<string>();
  for (const h of Object.values(state.hotkeyById)) if (h.keys.length > 0) actions.add(h.actionName);
  actions.add("dictate");
  actions.add("cancel-transcription");
  const dictationAllowed = selectOnboarded(state) || Boolean(state.onboarding?.dictationOverrideEnabled);
  const enabled = (action: string) => {
    if (action === "cancel-transcription") return state.activeRecordingMode !== null;
    if (action === "switch-writing-style") return getStylingMode(state) === "manual";
    if (action === "dictate" || action === "agent-dictate") return dictationAllowed;
    return true;
  };
  const combos: string[][] = [];
  const bindings: HotkeyBindingPush[] = [];
  for (const action of actions) {
    if (!enabled(action)) continue;
    const list = getHotkeyCombos(state, action);
    for (const combo of list) {
      if (combo.length === 0) continue;
      if (TAP_ACTIONS.has(action) && isModifierOnly(combo)) continue;
      combos.push(combo);
    }
    const first = list[0];
    if (["dictate", "agent-dictate", "switch-writing-style", "cancel-transcription"].includes(action) && first && first.length > 0 && !isModifierOnly(first)) {
      bindings.push({ actionName: action, keys: first });
    }
  }
  return { combos, bindings };
}

export async function syncHotkeyCombos(state: ClientState = getState()): Promise<void> {
  const { combos, bindings } = hotkeyCombosToPush(state);
  try {
    await invokeCommand("sync_hotkey_combos", { combos });
  } catch (error) {
    console.error("Failed to sync hotkey combos to native", error);
  }
  if (state.hotkeyStrategy === "bridge") {
    try {
      await invokeCommand("sync_compositor_hotkeys", { bindings });
    } catch (error) {
      console.error("Failed to sync compositor hotkeys", error);
    }
  }
}

export function formatKeyName(key: string, platform = getOsPlatform()): string {
  const k = key.toLowerCase();
  const mac = platform === "macos";
  if (k.startsWith("key")) return key.slice(3).toUpperCase();
  if (k.startsWith("meta")) return mac ? "⌘" : "⊞";
  if (k.startsWith("control")) return mac ? "⌃" : "Ctrl";
  if (k.startsWith("shift")) return mac ? "⇧" : "Shift";
  if (k.startsWith("alt") || k.startsWith("option")) return mac ? "⌥" : "Alt";
  if (k.startsWith("function")) return "Fn";
  return key;
}

export const formatCombo = (keys: readonly string[]) => keys.map((k) => formatKeyName(k)).join(" + ");

const BRIDGE_KEY_NAMES: Record<string, string> = {
  AltLeft: "Alt",
  AltRight: "AltGr",
  ArrowDown: "DownArrow",
  ArrowUp: "UpArrow",
  ArrowLeft: "LeftArrow",
  ArrowRight: "RightArrow",
  Enter: "Return",
  NumpadEnter: "KpReturn",
  BracketLeft: "LeftBracket",
  BracketRight: "RightBracket",
  Semicolon: "SemiColon",
  Backquote: "BackQuote",
  Backslash: "BackSlash",
  Period: "Dot",
  NumpadDecimal: "KpDecimal",
  NumpadAdd: "KpPlus",
  NumpadSubtract: "KpMinus",
  NumpadMultiply: "KpMultiply",
  NumpadDivide: "KpDivide",
  NumpadEqual: "KpEqual",
};

/** The listener's name of a page key code, for the "bridge" strategy. */
export function listenerKeyName(code: string): string {
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return `Num${digit[1]}`;
  const pad = /^Numpad([0-9])$/.exec(code);
  if (pad) return `Kp${pad[1]}`;
  return BRIDGE_KEY_NAMES[code] ?? code;
}
