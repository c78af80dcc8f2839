// The dictation pill's own palette inside each colour theme.
import type { ColorTheme } from "../../state/clientState";

export interface PillPalette {
  signal: string;
  signalEdge: string;
  signalGlow: string;
  accent: string;
  accentEdge: string;
  accentGlow: string;
  idleEdge: string;
}

export const PILL_PALETTES: Record<ColorTheme, PillPalette> = {
  signal: {
    signal: "#3FD8D0",
    signalEdge: "rgba(63, 216, 208, 0.80)",
    signalGlow: "rgba(63, 216, 208, 0.16)",
    accent: "#9A8DFF",
    accentEdge: "rgba(139, 124, 255, 0.70)",
    accentGlow: "rgba(139, 124, 255, 0.14)",
    idleEdge: "rgba(255, 255, 255, 0.22)",
  },
  ember: {
    signal: "#5AC8E8",
    signalEdge: "rgba(90, 200, 232, 0.80)",
    signalGlow: "rgba(90, 200, 232, 0.16)",
    accent: "#FF8A5C",
    accentEdge: "rgba(255, 122, 69, 0.70)",
    accentGlow: "rgba(255, 122, 69, 0.14)",
    idleEdge: "rgba(255, 255, 255, 0.22)",
  },
};

/** An absent or unknown theme name draws the "signal" palette. */
export function pillPaletteFor(theme: unknown): PillPalette {
  return theme === "ember" ? PILL_PALETTES.ember : PILL_PALETTES.signal;
}

/** The pill's border and ring for a phase: signal while recording, accent while loading, else idle. */
export function pillEdge(palette: PillPalette, phase: string): { border: string; glow: string | null } {
  if (phase === "recording") return { border: palette.signalEdge, glow: palette.signalGlow };
  if (phase === "loading") return { border: palette.accentEdge, glow: palette.accentGlow };
  return { border: palette.idleEdge, glow: null };
}
