// The pill overlay's page: the phase with its live waveform, the translation chip and tone row, the cancel
// and typing buttons; every press goes to the main window as an event, after the focus is given back.
import { Box } from "@mui/material";
import ChevronLeft from "@mui/icons-material/ChevronLeft";
import ChevronRight from "@mui/icons-material/ChevronRight";
import Close from "@mui/icons-material/Close";
import Keyboard from "@mui/icons-material/Keyboard";
import Translate from "@mui/icons-material/Translate";
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import { emitToWindow, invokeCommand } from "../../bridge/ipc";
import { useEventSubscription } from "../../state/useEventSubscription";
import { Message, useText } from "../../i18n/Message";
import type { ClientState } from "../../state/clientState";
import { setAudioLevels, setOverlayPhase } from "../../state/overlay";
import { useClientState } from "../../state/store";
import { pillEdge, pillPaletteFor, type PillPalette } from "./pillPalettes";
import { getHotkeyCombos } from "../hotkeys/hotkeys";
import { KeyChip } from "../hotkeys/KeyChip";
import { getStylingMode } from "../tones/selectors";
import { selectOnboarded } from "../user/selectors";
import { pillToneName } from "./pillSettings";
import { Waveform, type WaveformProps } from "./Waveform";
import { AssistantPanel } from "./AssistantPanel";

export const PILL_HIDE_DELAY_MS = 250;
const COLLAPSED = { width: 48, height: 6, radius: 6 };
const EXPANDED = { width: 120, height: 32, radius: 16 };

/** Levels as the pill keeps them: every entry that is not a finite number becomes 0. */
export const cleanLevels = (levels: unknown): number[] =>
  Array.isArray(levels) ? levels.map((v) => (typeof v === "number" && Number.isFinite(v) ? v : 0)) : [];

/** The translation chip's text: the code before the first "-", upper-cased, at most 2 letters. */
export const languageChip = (code: string) => code.split("-")[0].toUpperCase().slice(0, 2);

export function shownTranslationTarget(state: ClientState): string | null {
  const prefs = state.userPrefs;
  const preference =
    prefs?.translationEnabled && prefs.translationTargetLanguage && prefs.translationTargetLanguage !== "off" ? prefs.translationTargetLanguage : null;
  const override = state.translationTargetOverride;
  return override && override !== "off" ? override : preference;
}

export function pillVisible(state: ClientState): boolean {
  const raw = state.userPrefs?.dictationPillVisibility;
  const visibility = raw === "hidden" || raw === "while_active" || raw === "persistent" ? raw : "while_active";
  const allowed = selectOnboarded(state) || state.onboarding.dictationOverrideEnabled;
  const idle = state.overlayPhase === "idle";
  return allowed && visibility !== "hidden" && (!idle || state.activeRecordingMode === "agent" || visibility !== "while_active");
}

/** The first combination of "dictate", else the single key "?". */
export function pillHotkey(state: ClientState): string[] {
  return getHotkeyCombos(state, "dictate")[0] ?? ["?"];
}

/** What the tone row and the chip show, from the store, the hover and the flash. */
export function pillRow(state: ClientState, hovered: boolean, flashing: boolean) {
  const agent = state.activeRecordingMode === "agent";
  const idle = state.overlayPhase === "idle";
  const recording = state.overlayPhase === "recording";
  const manual = getStylingMode(state) === "manual";
  const tooltipShown = !agent && ((hovered && idle) || flashing || (manual && recording));
  const arrowsShown = !agent && (hovered || (manual && recording));
  return { manual, tooltipShown, arrowsShown, wideToneName: flashing && !arrowsShown };
}

const send = (event: string) =>
  invokeCommand("restore_overlay_focus", {})
    .catch(() => undefined)
    .then(() => emitToWindow("main", event, {}))
    .catch((error) => console.error(`Failed to emit ${event}`, error));

/** A press on a control over the pill: its own event only, never the pill's beneath. */
const pressOnly = (event: string, preventDefault = true) => (e: MouseEvent) => {
  if (preventDefault) e.preventDefault();
  e.stopPropagation();
  void send(event);
};

// A phase shows at the next display frame however soon it is applied, so it is applied there, as that
// frame begins: the stop's change comes while the main window's page, which shares this web process and
// its one thread, handles the stop, and the pill's render then runs after that work instead of before
// it. The newest phase wins. A hidden page draws no frames and takes it at once (its visibility follows
// the phase); one hidden before its frame came takes it after PHASE_FALLBACK_MS.
const PHASE_FALLBACK_MS = 100;

function usePhaseAtNextFrame(): (phase: ClientState["overlayPhase"]) => void {
  const pending = useRef<{ phase: ClientState["overlayPhase"]; frame: number; fallback: ReturnType<typeof setTimeout> } | null>(null);
  const cancel = () => {
    if (!pending.current) return;
    cancelAnimationFrame(pending.current.frame);
    clearTimeout(pending.current.fallback);
    pending.current = null;
  };
  const apply = () => {
    const phase = pending.current?.phase;
    cancel();
    if (phase) setOverlayPhase(phase);
  };
  useEffect(() => cancel, []);
  return (phase) => {
    if (pending.current) {
      pending.current.phase = phase;
      return;
    }
    if (document.visibilityState !== "visible") {
      setOverlayPhase(phase);
      return;
    }
    pending.current = { phase, frame: requestAnimationFrame(apply), fallback: setTimeout(apply, PHASE_FALLBACK_MS) };
  };
}

// The levels change many times a second while recording: only the waveform follows them, not the
// whole pill (whose every box would be styled again on each of them).
function PillWaveform(props: Omit<WaveformProps, "levels">) {
  const levels = useClientState((s) => s.audioLevels);
  return <Waveform levels={levels} {...props} />;
}

// Plain styles, not the style system's: the pill is drawn again at each phase change (below), and its
// boxes' styles need no theme.
const PILL_INSIDE: CSSProperties = { position: "absolute", inset: 0, borderRadius: "inherit", overflow: "hidden", display: "flex", alignItems: "center", justifyContent: "center" };
const PILL_FADE: CSSProperties = {
  position: "absolute",
  inset: 0,
  pointerEvents: "none",
  background: "linear-gradient(to right, rgba(0,0,0,0.9) 0%, rgba(0,0,0,0) 18%, rgba(0,0,0,0) 85%, rgba(0,0,0,0.9) 100%)",
};

// The pill itself, the one part of the window that follows the phase: each dictation changes the phase
// three times, and the stop's change comes while the main window handles the stop on the same thread.
function Pill({ agent, typing, big, hovered, palette }: { agent: boolean; typing: boolean; big: boolean; hovered: boolean; palette: PillPalette }) {
  const t = useText();
  const phase = useClientState((s) => s.overlayPhase);
  const idle = phase === "idle";
  const size = big ? EXPANDED : COLLAPSED;
  const edge = pillEdge(palette, phase);
  return (
    <div
      data-testid="pill"
      data-phase={phase}
      data-expanded={big ? "true" : "false"}
      onMouseDown={(e) => {
        e.preventDefault();
        void send(agent ? "on-click-agent-talk" : "on-click-dictate");
      }}
      style={{
        position: "relative",
        width: size.width,
        height: typing ? 0 : size.height,
        opacity: typing ? 0 : 1,
        pointerEvents: typing ? "none" : "auto",
        borderRadius: size.radius,
        backgroundColor: `rgba(0,0,0,${big ? 0.92 : 0.6})`,
        backdropFilter: "blur(14px)",
        border: `1px solid ${edge.border}`,
        boxShadow: edge.glow ? `0 0 0 3px ${edge.glow}` : "none",
        boxSizing: "border-box",
        overflow: "visible",
        cursor: "pointer",
        transform: agent ? "translateY(-8px)" : "none",
        transition: "width 200ms, height 200ms, border-radius 200ms, background-color 200ms, border-color 200ms, box-shadow 200ms, opacity 200ms, transform 340ms",
      }}
    >
      {big && (
        <div style={PILL_INSIDE}>
          {idle ? (
            <Box component="span" data-testid="pill-hint" sx={{ fontSize: 11, color: "rgba(255,255,255,0.4)", whiteSpace: "nowrap" }}>
              <Message defaultMessage="Click to dictate" />
            </Box>
          ) : (
            <PillWaveform active={phase === "recording"} processing={phase === "loading"} strokeColor={palette.signal} processingColor={palette.accent} width={120} height={32} />
          )}
          <div aria-hidden style={PILL_FADE} />
        </div>
      )}
      {!agent && !idle && hovered && (
        <Box
          role="button"
          aria-label={t("Cancel")}
          data-testid="pill-cancel"
          onMouseDown={pressOnly("cancel-dictation")}
          sx={{
            position: "absolute",
            top: -4,
            right: -6,
            width: 18,
            height: 18,
            borderRadius: "50%",
            bgcolor: "#5f6368",
            color: "#fff",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            cursor: "pointer",
          }}
        >
          <Close sx={{ fontSize: 12 }} />
        </Box>
      )}
    </div>
  );
}

export function PillOverlay() {
  const t = useText();
  const agent = useClientState((s) => s.activeRecordingMode === "agent");
  const typing = useClientState((s) => s.assistantInputMode === "type");
  const visible = useClientState(pillVisible);
  const target = useClientState(shownTranslationTarget);
  const translationOff = useClientState((s) => s.translationTargetOverride === "off");
  const palette = useClientState((s) => pillPaletteFor(s.colorTheme));
  const hotkey = useClientState(pillHotkey);
  const toneName = useClientState(pillToneName);
  const [expanded, setExpanded] = useState({ expanded: false, hovered: false });
  const [flashing, setFlashing] = useState(false);
  const row = useClientState((s) => pillRow(s, expanded.hovered, flashing));
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const applyPhase = usePhaseAtNextFrame();
  useEventSubscription<{ phase: ClientState["overlayPhase"] }>("overlay_phase", ({ phase: next }) => applyPhase(next));
  useEventSubscription<{ levels?: unknown }>("recording_level", (p) =>
    setAudioLevels(cleanLevels(p?.levels)),
  );
  useEventSubscription<{ expanded: boolean; hovered: boolean }>("pill_expanded", (p) => setExpanded({ expanded: !!p?.expanded, hovered: !!p?.hovered }));
  useEventSubscription<{ duration?: number }>("flash_pill_tooltip", (p) => {
    if (flashTimer.current) clearTimeout(flashTimer.current);
    setFlashing(true);
    flashTimer.current = setTimeout(() => setFlashing(false), Math.max(0, Number(p?.duration) || 0));
  });
  useEffect(() => () => void (flashTimer.current && clearTimeout(flashTimer.current)), []);

  useEffect(() => {
    emitToWindow("main", "overlay_ready", { windowLabel: "pill-overlay" }).catch((e) => console.error(e));
  }, []);

  useEffect(() => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    if (visible) {
      invokeCommand("set_overlay_window_visible", { label: "pill-overlay", visible: true }).catch(() => undefined);
    } else {
      hideTimer.current = setTimeout(() => {
        invokeCommand("set_overlay_window_visible", { label: "pill-overlay", visible: false }).catch(() => undefined);
      }, PILL_HIDE_DELAY_MS);
    }
  }, [visible]);

  const big = expanded.expanded;
  const fadeIn = (shown: boolean) => ({ opacity: shown ? 1 : 0, transform: shown ? "none" : "translateY(4px)", transition: "opacity 150ms, transform 150ms" });

  return (
    <Box
      data-testid="pill-overlay"
      data-visible={visible ? "true" : "false"}
      sx={{
        position: "fixed",
        inset: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "flex-end",
        pb: "4px",
        fontFamily: '"Roboto","Helvetica","Arial",sans-serif',
        opacity: visible ? 1 : 0,
        transform: visible ? "none" : "translateY(8px)",
        visibility: visible ? "visible" : "hidden",
        transition: visible ? "opacity 100ms, transform 100ms" : "opacity 100ms, transform 100ms, visibility 0s linear 100ms",
      }}
    >
      <AssistantPanel />
      {target && !agent && (
        <Box
          data-testid="translation-chip"
          data-off={translationOff ? "true" : "false"}
          onMouseDown={pressOnly("translation-toggle")}
          sx={{
            ...fadeIn(row.tooltipShown),
            pointerEvents: row.tooltipShown ? "auto" : "none",
            display: "flex",
            alignItems: "center",
            gap: "3px",
            mb: "4px",
            px: "6px",
            py: "1px",
            borderRadius: "8px",
            bgcolor: "rgba(0,0,0,0.75)",
            color: "#fff",
            fontSize: 11,
            fontWeight: 600,
            cursor: "pointer",
          }}
        >
          <Translate sx={{ fontSize: 12, opacity: translationOff ? 0.45 : 1 }} />
          <Box component="span" sx={{ opacity: translationOff ? 0.45 : 1, textDecoration: translationOff ? "line-through" : "none" }}>
            {languageChip(target)}
          </Box>
        </Box>
      )}
      {!agent && (
        <Box
          data-testid="tone-row"
          data-shown={row.tooltipShown ? "true" : "false"}
          sx={{
            ...fadeIn(row.tooltipShown),
            pointerEvents: row.tooltipShown && row.manual ? "auto" : "none",
            display: "flex",
            alignItems: "center",
            gap: "2px",
            mb: "4px",
            px: "6px",
            py: "2px",
            borderRadius: "8px",
            bgcolor: "rgba(0,0,0,0.75)",
            color: "rgba(255,255,255,0.85)",
            fontSize: 11,
            whiteSpace: "nowrap",
          }}
        >
          {row.manual ? (
            <>
              <Box component="span" role="button" aria-label={t("Previous tone")} data-testid="tone-back" onMouseDown={pressOnly("tone-switch-backward", false)} sx={{ display: "flex", cursor: "pointer", visibility: row.arrowsShown ? "visible" : "hidden" }}>
                <ChevronLeft sx={{ fontSize: 14 }} />
              </Box>
              <Box component="span" data-testid="tone-name" data-wide={row.wideToneName ? "true" : "false"} sx={{ width: row.wideToneName ? 140 : 82, textAlign: "center", overflow: "hidden", textOverflow: "ellipsis", transition: "width 150ms" }}>
                {toneName}
              </Box>
              <Box component="span" role="button" aria-label={t("Next tone")} data-testid="tone-forward" onMouseDown={pressOnly("tone-switch-forward", false)} sx={{ display: "flex", cursor: "pointer", visibility: row.arrowsShown ? "visible" : "hidden" }}>
                <ChevronRight sx={{ fontSize: 14 }} />
              </Box>
            </>
          ) : (
            <Box component="span" data-testid="tap-hint" sx={{ display: "flex", alignItems: "center", gap: "4px" }}>
              <Message defaultMessage="You can also tap" /> <KeyChip keys={hotkey} />
            </Box>
          )}
        </Box>
      )}
      {/* The pill stands over the assistant's panel. */}
      <Box sx={{ position: "relative", zIndex: 1, display: "flex", justifyContent: "center", alignItems: "flex-end", width: "100%" }}>
        <Pill agent={agent} typing={typing} big={big} hovered={expanded.hovered} palette={palette} />
        <Box
          role="button"
          aria-label={t("Type instead")}
          data-testid="pill-typing"
          data-shown={agent && !typing ? "true" : "false"}
          onMouseDown={agent && !typing ? pressOnly("assistant-enable-type-mode") : undefined}
          sx={{
            position: "absolute",
            bottom: 0,
            left: agent && !typing ? `calc(50% + ${EXPANDED.width / 2 + 8}px)` : "50%",
            width: 32,
            height: 32,
            borderRadius: "50%",
            bgcolor: "rgba(0,0,0,0.92)",
            border: `1px solid ${palette.idleEdge}`,
            color: "#fff",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            boxSizing: "border-box",
            opacity: agent && !typing ? 1 : 0,
            transform: agent && !typing ? "translateY(-8px)" : "translateX(-50%) scale(0.5)",
            pointerEvents: agent && !typing ? "auto" : "none",
            zIndex: agent && !typing ? 1 : -1,
            cursor: "pointer",
            transition: "left 200ms, opacity 200ms, transform 200ms",
          }}
        >
          <Keyboard sx={{ fontSize: 18 }} />
        </Box>
      </Box>
    </Box>
  );
}
