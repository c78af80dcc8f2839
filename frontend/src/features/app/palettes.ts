// The two colour themes of the front end, each with a light and a dark scheme. Both schemes are published
// as CSS custom properties at once ("--app-palette-" + the entry's path joined by hyphens), the dark ones
// under the system's dark preference; the interface toolkit's theme is built from the scheme in force.
import type { ColorTheme } from "../../state/clientState";

export type Scheme = "light" | "dark";

/** A scheme's palette entries by their path ("text.primary"); absent entries are not set in that scheme. */
export type SchemePalette = Readonly<Record<string, string>>;

const ENTRIES = [
  "primary.main", "secondary.main", "background.default", "background.paper", "text.primary", "text.secondary",
  "divider", "action.hover", "action.selected", "error.main", "warning.main", "success.main", "info.main",
  "accent", "accentHover", "accentActive", "accentText", "accentSoft", "accentSoftHover", "onAccent", "signal",
  "signalSoft", "goldFg", "goldBg", "shadow", "blue", "blueHover", "blueActive", "onBlue", "level0", "level1",
  "level2", "level3", "primary.light", "text.disabled",
] as const;

// One row per entry, in the order above: signal light, signal dark, ember light, ember dark ("" = not set).
const TABLE: readonly (readonly [string, string, string, string])[] = [
  ["#12151C", "#FFFFFF", "#1C1512", "#FFFFFF"],
  ["#5A5B70", "#9B9DB5", "#6B5F58", "#A79C95"],
  ["#FFFFFF", "#0F0C15", "#FFFFFF", "#160903"],
  ["#F5F3FA", "#171520", "#FBF2EF", "#20120B"],
  ["#14141C", "#EBEBF5", "#1C1512", "#F2EDE9"],
  ["#5A5B70", "#9B9DB5", "#6B5F58", "#A79C95"],
  ["rgba(24, 22, 48, 0.12)", "rgba(160, 152, 255, 0.13)", "rgba(72, 40, 24, 0.13)", "rgba(255, 138, 92, 0.14)"],
  ["rgba(91, 76, 214, 0.06)", "rgba(139, 124, 255, 0.08)", "rgba(179, 58, 8, 0.06)", "rgba(255, 122, 69, 0.08)"],
  ["rgba(91, 76, 214, 0.12)", "rgba(139, 124, 255, 0.16)", "rgba(179, 58, 8, 0.12)", "rgba(255, 122, 69, 0.16)"],
  ["#D5344A", "#FF6B80", "#BD2255", "#FF5C8D"],
  ["#B4720C", "#F5B44E", "#71600C", "#E8CB5C"],
  ["#177A4F", "#4FC98D", "#136B3C", "#3FC98F"],
  ["#5B4CD6", "#8B7CFF", "#B33A08", "#FF7A45"],
  ["#5B4CD6", "#8B7CFF", "#B33A08", "#FF7A45"],
  ["#4C3FC2", "#7A6AF2", "#9C3106", "#F26833"],
  ["#3E32A8", "#6857DC", "#832905", "#D9541F"],
  ["#3E32A8", "#CFC8FF", "#832905", "#FFC2A3"],
  ["rgba(91, 76, 214, 0.10)", "rgba(139, 124, 255, 0.20)", "rgba(179, 58, 8, 0.10)", "rgba(255, 122, 69, 0.18)"],
  ["rgba(91, 76, 214, 0.16)", "rgba(139, 124, 255, 0.28)", "rgba(179, 58, 8, 0.16)", "rgba(255, 122, 69, 0.26)"],
  ["#FFFFFF", "#0B0A16", "#FFFFFF", "#1A0D06"],
  ["#007571", "#3FD8D0", "#0C6B82", "#5AC8E8"],
  ["rgba(0, 117, 113, 0.12)", "rgba(63, 216, 208, 0.14)", "rgba(12, 107, 130, 0.12)", "rgba(90, 200, 232, 0.14)"],
  ["rgb(104, 48, 9)", "#F5C451", "rgb(88, 74, 10)", "#E8CB5C"],
  ["rgba(255, 193, 7, 0.6)", "rgba(245, 196, 81, 0.18)", "rgba(232, 203, 92, 0.6)", "rgba(232, 203, 92, 0.18)"],
  ["rgba(16, 14, 40, 0.18)", "rgba(3, 3, 10, 0.62)", "rgba(40, 22, 14, 0.18)", "rgba(8, 4, 2, 0.62)"],
  ["#5B4CD6", "#8B7CFF", "#B33A08", "#FF7A45"],
  ["#4C3FC2", "#7A6AF2", "#9C3106", "#F26833"],
  ["#3E32A8", "#6857DC", "#832905", "#D9541F"],
  ["#FFFFFF", "#0B0A16", "#FFFFFF", "#1A0D06"],
  ["#FFFFFF", "#0F0C15", "#FFFFFF", "#160903"],
  ["#F5F3FA", "#171520", "#FBF2EF", "#20120B"],
  ["#E9E6F1", "#221F2E", "#F1E4DF", "#2D1C15"],
  ["#DBD7E5", "#2F2B3D", "#E4D2CC", "#3C2820"],
  ["", "#E4E2F2", "", "#F5E3DA"],
  ["", "#65677D", "", "#6E625B"],
];

function column(index: number): SchemePalette {
  return Object.fromEntries(ENTRIES.map((entry, row) => [entry, TABLE[row][index]]).filter(([, value]) => value !== ""));
}

export const PALETTES: Readonly<Record<ColorTheme, Readonly<Record<Scheme, SchemePalette>>>> = {
  signal: { light: column(0), dark: column(1) },
  ember: { light: column(2), dark: column(3) },
};

export const THEME_NAMES: readonly ColorTheme[] = ["signal", "ember"];

export const SWATCHES: Readonly<Record<ColorTheme, string>> = { signal: "#8B7CFF", ember: "#FF7A45" };

/** The theme of a stored name: an absent or unknown one is drawn as "signal". */
export function themeFor(name: unknown): ColorTheme {
  return name === "ember" ? "ember" : "signal";
}

export const cssVariableOf = (entry: string) => `--app-palette-${entry.replace(/\./g, "-")}`;

/** The custom properties of a scheme: { "--app-palette-level0": "#160903", … }. */
export function cssVariables(palette: SchemePalette): Record<string, string> {
  return Object.fromEntries(Object.entries(palette).map(([entry, value]) => [cssVariableOf(entry), value]));
}
