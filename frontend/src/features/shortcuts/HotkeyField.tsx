// The hotkey field: a focusable box that captures a key combination from the held keys while it has the
// focus. Each growth of the held set is handed on at once (a setting row saves it); letting go of a key
// ends the capture, and Escape as the first key ends it without a change. Used by the shortcuts and
// dictation-language dialogs, the settings page, the onboarding and the assistant-mode dialog.
import { Box, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { useEffect, useRef, useState } from "react";
import { useText } from "../../i18n/Message";
import { setRecordingHotkey } from "../../state/hotkeys";
import { getState, subscribeState } from "../../state/store";
import { formatCombo, listenerKeyName } from "../hotkeys/hotkeys";

const pulse = keyframes`
  0% { box-shadow: 0 0 0 0 rgba(144, 202, 249, 0.6); }
  70% { box-shadow: 0 0 0 6px rgba(144, 202, 249, 0); }
  100% { box-shadow: 0 0 0 0 rgba(144, 202, 249, 0); }
`;

const unique = (keys: readonly string[]) => [...new Set(keys)];

/**
 * One capture: what the held keys did since the field took the focus. Keys already down when it began
 * (the Tab that moved the focus here, reported by the listener a moment later) are not taken until they
 * have been let go. The listener reports the held keys sorted by name, so the combination keeps the keys
 * it has in their order and adds new ones after them: the order they were pressed in.
 */
export class HotkeyCapture {
  private candidate: string[] = [];
  private taken = false;
  private previous: string[] = [];
  private readonly downAtStart: Set<string>;

  constructor(heldAtStart: readonly string[] = []) {
    this.downAtStart = new Set(heldAtStart);
  }

  get hasTaken(): boolean {
    return this.taken;
  }

  /** The next held set: "end" finishes the capture, a list is the new combination, null changes nothing. */
  next(keysHeld: readonly string[]): "end" | string[] | null {
    const reported = unique(keysHeld);
    for (const key of [...this.downAtStart]) if (!reported.includes(key)) this.downAtStart.delete(key);
    const fresh = reported.filter((k) => !this.downAtStart.has(k));
    const held = [...this.candidate.filter((k) => fresh.includes(k)), ...fresh.filter((k) => !this.candidate.includes(k))];
    const previous = this.previous;
    this.previous = held;
    if (this.taken && previous.length > 0 && held.length < previous.length) return "end";
    if (held.length === 0) return null;
    if (held.length === 1 && held[0] === "Escape") return "end";
    if (held.length > this.candidate.length || held.some((k) => !this.candidate.includes(k))) {
      this.candidate = held;
      this.taken = true;
      return held;
    }
    return null;
  }
}

// The keys down in this window, in the listener's names: a capture begun by a key (Tab into the field)
// must not take that key, which the listener reports only after the focus has moved.
const pageKeysDown = new Set<string>();
let trackingPageKeys = false;
function trackPageKeys(): void {
  if (trackingPageKeys || typeof window === "undefined") return;
  trackingPageKeys = true;
  window.addEventListener("keydown", (e) => e.code && pageKeysDown.add(listenerKeyName(e.code)), true);
  window.addEventListener("keyup", (e) => e.code && pageKeysDown.delete(listenerKeyName(e.code)), true);
  window.addEventListener("blur", () => pageKeysDown.clear());
}

export interface HotkeyFieldProps {
  /** The combination shown, in the order pressed. */
  value: readonly string[];
  /** Called with every growth of the combination during a capture. */
  onChange: (keys: string[]) => void;
  disabled?: boolean;
  /** The accessible name of the box. */
  label?: string;
  testId?: string;
}

export function HotkeyField({ value, onChange, disabled, label, testId = "hotkey-field" }: HotkeyFieldProps) {
  const t = useText();
  const box = useRef<HTMLDivElement>(null);
  const [capturing, setCapturing] = useState(false);
  const [taken, setTaken] = useState(false);
  const change = useRef(onChange);
  change.current = onChange;
  useEffect(trackPageKeys, []);

  useEffect(() => {
    if (!capturing) return;
    const capture = new HotkeyCapture([...getState().keysHeld, ...pageKeysDown]);
    const stop = subscribeState((state, previous) => {
      if (state.keysHeld === previous.keysHeld) return;
      const step = capture.next(state.keysHeld);
      if (step === "end") box.current?.blur();
      else if (step) {
        setTaken(true);
        change.current(step);
      }
    });
    return () => {
      stop();
      setTaken(false);
    };
  }, [capturing]);

  // A field that leaves the screen mid-capture gives the hotkeys back.
  useEffect(() => () => void (capturing && setRecordingHotkey(false)), [capturing]);

  const shown = capturing && !taken ? t("Recording keys...") : value.length > 0 ? formatCombo(value) : t("Set hotkey");
  return (
    <Box
      ref={box}
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-label={label}
      aria-disabled={disabled || undefined}
      data-testid={testId}
      data-capturing={capturing ? "true" : "false"}
      onClick={() => !disabled && box.current?.focus()}
      onFocus={() => {
        if (disabled) return;
        setRecordingHotkey(true);
        setCapturing(true);
      }}
      onBlur={() => {
        setCapturing(false);
        setRecordingHotkey(false);
      }}
      // While capturing, keys belong to the capture, not to the page (Tab would move the focus away).
      onKeyDown={(event) => capturing && event.preventDefault()}
      sx={{
        width: 200,
        height: 40,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        px: 1.5,
        border: 1,
        borderColor: capturing ? "primary.main" : "divider",
        borderRadius: 1,
        cursor: disabled ? "default" : "pointer",
        opacity: disabled ? 0.5 : 1,
        bgcolor: "action.hover",
        outline: "none",
        animation: capturing ? `${pulse} 1.4s ease-out infinite` : "none",
        "&:hover": disabled ? undefined : { borderColor: "text.secondary" },
      }}
    >
      <Typography variant="body2" noWrap sx={{ fontWeight: 600, color: value.length > 0 || capturing ? "text.primary" : "text.secondary" }}>
        {shown}
      </Typography>
    </Box>
  );
}
