// The pill overlay's page: phase, live level bars, the translation chip, and clicks sent to the main window.
import { Box } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { emitToWindow, invokeCommand } from "../../bridge/ipc";
import { useEventSubscription } from "../../bridge/useEventSubscription";
import type { ClientState } from "../../state/clientState";
import { setAudioLevels, setOverlayPhase } from "../../state/overlay";
import { useClientState } from "../../state/store";
import { selectOnboarded } from "../user/selectors";

export const PILL_HIDE_DELAY_MS = 250;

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

const send = (event: string) =>
  invokeCommand("restore_overlay_focus", {})
    .catch(() => undefined)
    .then(() => emitToWindow("main", event, {}))
    .catch((error) => console.error(`Failed to emit ${event}`, error));

export function PillOverlay() {
  const phase = useClientState((s) => s.overlayPhase);
  const levels = useClientState((s) => s.audioLevels);
  const agent = useClientState((s) => s.activeRecordingMode === "agent");
  const visible = useClientState(pillVisible);
  const target = useClientState(shownTranslationTarget);
  const translationOff = useClientState((s) => s.translationTargetOverride === "off");
  const [expanded, setExpanded] = useState({ expanded: false, hovered: false });
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEventSubscription<{ phase: ClientState["overlayPhase"] }>("overlay_phase", ({ phase: next }) =>
    setOverlayPhase(next),
  );
  useEventSubscription<{ levels?: unknown }>("recording_level", (p) =>
    setAudioLevels(cleanLevels(p?.levels)),
  );
  useEventSubscription<{ expanded: boolean; hovered: boolean }>("pill_expanded", (p) => setExpanded({ expanded: !!p.expanded, hovered: !!p.hovered }));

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
  return (
    <Box data-testid="pill-overlay" sx={{ position: "fixed", inset: 0, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "flex-end", pb: "4px", opacity: visible ? 1 : 0, transition: "opacity 100ms" }}>
      {target && !agent && (
        <Box
          data-testid="translation-chip"
          onMouseDown={(e) => {
            e.preventDefault();
            e.stopPropagation();
            void send("translation-toggle");
          }}
          sx={{ color: "#fff", fontSize: 11, opacity: translationOff ? 0.5 : 1, textDecoration: translationOff ? "line-through" : "none", mb: "4px" }}
        >
          {languageChip(target)}
        </Box>
      )}
      <Box
        data-testid="pill"
        data-phase={phase}
        onMouseDown={(e) => {
          e.preventDefault();
          void send(agent ? "on-click-agent-talk" : "on-click-dictate");
        }}
        sx={{
          width: big ? 120 : 48,
          height: big ? 32 : 6,
          borderRadius: big ? "16px" : "6px",
          bgcolor: `rgba(0,0,0,${big ? 0.92 : 0.6})`,
          backdropFilter: "blur(14px)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          gap: "2px",
          transition: "all 150ms",
          boxShadow: phase === "idle" ? "none" : `0 0 0 3px ${phase === "recording" ? "rgba(255,80,80,0.5)" : "rgba(120,160,255,0.5)"}`,
        }}
      >
        {big && phase === "recording" && levels.slice(-24).map((v, i) => <Box key={i} sx={{ width: 3, height: Math.max(2, Math.min(24, 24 * v)), bgcolor: "#fff", borderRadius: "1.5px" }} />)}
      </Box>
    </Box>
  );
}
