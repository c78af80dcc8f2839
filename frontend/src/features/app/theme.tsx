// The interface theme for the store's colour theme and the system's light or dark preference, the base
// style rules of every window, and the CSS variables the native title bar is painted from.
import { createTheme, CssBaseline, GlobalStyles, ThemeProvider, useMediaQuery, type Theme } from "@mui/material";
import { useMemo, type ReactNode } from "react";
import { useClientState } from "../../state/store";
import { cssVariables, PALETTES, themeFor, type Scheme } from "./palettes";

const FONT_FAMILY = '"Roboto","Helvetica","Arial",sans-serif';

// Size in pixels, line height, weight.
const TYPE_SCALE: Record<string, [number, number, number]> = {
  displayLarge: [57, 1, 400],
  displayMedium: [45, 1, 400],
  displaySmall: [36, 1, 400],
  headlineLarge: [32, 1, 400],
  headlineMedium: [28, 1, 400],
  headlineSmall: [24, 1, 400],
  titleLarge: [24, 1, 400],
  titleMedium: [18, 1, 500],
  titleSmall: [16, 1, 500],
  bodyLarge: [18, 1, 400],
  bodyMedium: [16, 1, 400],
  bodySmall: [14, 1, 400],
  labelLarge: [16, 1, 500],
  labelMedium: [14, 1, 500],
  labelSmall: [13, 1, 500],
  body1: [16, 1.5, 400],
  body2: [14, 1.5, 400],
};

const typeStyle = ([size, lineHeight, fontWeight]: [number, number, number]) => ({ fontSize: `${size / 16}rem`, lineHeight, fontWeight });

export function buildTheme(colorTheme: unknown, scheme: Scheme): Theme {
  const p = PALETTES[themeFor(colorTheme)][scheme];
  const focusRing = { outline: `2px solid ${p.accent}`, outlineOffset: 2 };
  return createTheme({
    palette: {
      mode: scheme,
      primary: { main: p["primary.main"], ...(p["primary.light"] ? { light: p["primary.light"] } : {}) },
      secondary: { main: p["secondary.main"] },
      background: { default: p["background.default"], paper: p["background.paper"] },
      text: { primary: p["text.primary"], secondary: p["text.secondary"], ...(p["text.disabled"] ? { disabled: p["text.disabled"] } : {}) },
      divider: p.divider,
      action: { hover: p["action.hover"], selected: p["action.selected"] },
      error: { main: p["error.main"] },
      warning: { main: p["warning.main"] },
      success: { main: p["success.main"] },
      info: { main: p["info.main"] },
    },
    shape: { borderRadius: 12 },
    shadows: Array(25).fill("none") as Theme["shadows"],
    typography: {
      fontFamily: FONT_FAMILY,
      htmlFontSize: 16,
      ...Object.fromEntries(Object.entries(TYPE_SCALE).map(([name, style]) => [name, typeStyle(style)])),
      button: { textTransform: "none", fontWeight: 500 },
    },
    components: {
      MuiDialog: { styleOverrides: { paper: { backgroundColor: p.level0, backgroundImage: "none" } } },
      MuiPopover: { styleOverrides: { paper: { backgroundColor: p.level1, backgroundImage: "none", boxShadow: `0px 8px 16px ${p.shadow}` } } },
      MuiMenu: { styleOverrides: { paper: { backgroundColor: p.level1, boxShadow: `0px 8px 16px ${p.shadow}` } } },
      MuiTooltip: {
        styleOverrides: { tooltip: { fontSize: 14, fontWeight: 500, backgroundColor: p.level3, color: p["text.primary"], border: `1px solid ${p.divider}` } },
      },
      MuiSwitch: {
        styleOverrides: {
          switchBase: {
            color: p["text.secondary"],
            "&.Mui-checked": { color: p.accent },
            "&.Mui-checked + .MuiSwitch-track": { backgroundColor: p.accent, opacity: 0.45 },
            "&.Mui-focusVisible .MuiSwitch-thumb": { boxShadow: `0 0 0 3px ${p.accentSoftHover}` },
          },
          track: { backgroundColor: p.level3, opacity: 1 },
        },
      },
      MuiChip: {
        styleOverrides: {
          root: { borderRadius: 999, fontWeight: 500 },
          filled: { backgroundColor: p.accentSoft, color: p.accentText },
          outlined: { borderColor: p.accentSoftHover, color: p.accentText },
        },
      },
      MuiLink: {
        styleOverrides: {
          root: {
            color: p.accent,
            textDecorationColor: p.accentSoftHover,
            textDecoration: "none",
            "&:hover": { textDecoration: "underline", color: p.accentHover },
            "&:focus-visible": focusRing,
          },
        },
      },
      MuiOutlinedInput: {
        styleOverrides: {
          notchedOutline: { borderColor: p.level3 },
          root: {
            [`&:hover .MuiOutlinedInput-notchedOutline`]: { borderColor: p.accentSoftHover },
            [`&.Mui-focused .MuiOutlinedInput-notchedOutline`]: { borderColor: p.accent, borderWidth: 1 },
          },
        },
      },
      MuiMenuItem: {
        styleOverrides: {
          root: {
            "&.Mui-selected": { backgroundColor: p.accentSoft, color: p.accentText },
            "&.Mui-selected:hover": { backgroundColor: p.accentSoftHover },
          },
        },
      },
      MuiListItemButton: {
        styleOverrides: {
          root: {
            borderRadius: 12,
            transition: "background-color 120ms, color 120ms",
            "&:hover": { backgroundColor: p.level2 },
            "&.Mui-selected": { backgroundColor: p.accentSoft, color: p.accentText },
            "&.Mui-selected:hover": { backgroundColor: p.accentSoftHover },
            "&.Mui-selected .MuiListItemIcon-root": { color: p.accent },
            "&.Mui-focusVisible": focusRing,
          },
        },
      },
      MuiButton: {
        defaultProps: { disableElevation: true },
        styleOverrides: {
          root: { textTransform: "none", fontWeight: 500, borderRadius: 12, fontSize: 18 / 16 + "rem", "& .MuiSvgIcon-root": { fontSize: 24 }, "&.Mui-focusVisible": focusRing },
          text: { color: p["primary.main"], "&:hover": { backgroundColor: p.level1 }, "&:active": { backgroundColor: p.level0 } },
          contained: {
            backgroundColor: p.accent,
            color: p.onAccent,
            fontWeight: 600,
            "&:hover": { backgroundColor: p.accentHover },
            "&:active": { backgroundColor: p.accentActive },
          },
        },
      },
      MuiPaper: {
        styleOverrides: {
          root: { backgroundImage: "none", backgroundColor: p.level1 },
          outlined: { backgroundColor: p.level0, border: `1px solid ${p.divider}` },
        },
      },
      // Headings h3 to h6 that are given no colour of their own are drawn in the accent.
      MuiTypography: {
        styleOverrides: {
          root: ({ ownerState }: { ownerState: { variant?: string; color?: unknown } }) =>
            ["h3", "h4", "h5", "h6"].includes(ownerState.variant ?? "") && !ownerState.color ? { color: p.accent } : {},
        },
      },
      MuiCard: { styleOverrides: { root: { backgroundColor: p.level1 } } },
      MuiAccordion: { styleOverrides: { root: { backgroundColor: p.level1, borderRadius: 12 } } },
      MuiIconButton: {
        styleOverrides: { root: { "&.MuiIconButton-colorDefault, &:not([class*='MuiIconButton-color'])": { color: p.accentText }, "&:hover": { color: p.accent } } },
      },
    },
  });
}

// Both schemes at once: the light values, and the dark ones under the system's dark preference.
function baseStyles(colorTheme: unknown, scheme: Scheme) {
  const theme = themeFor(colorTheme);
  const p = PALETTES[theme][scheme];
  return {
    ":root": cssVariables(PALETTES[theme].light),
    "@media (prefers-color-scheme: dark)": { ":root": cssVariables(PALETTES[theme].dark) },
    body: { backgroundColor: p.level0, color: p["text.primary"], transition: "background-color 0.3s ease" },
    "::selection": { backgroundColor: p.accentSoftHover },
    "::-webkit-scrollbar": { width: 10, height: 10 },
    "::-webkit-scrollbar-track": { background: "transparent" },
    "::-webkit-scrollbar-thumb": { backgroundColor: p.accentSoft, borderRadius: 999, border: "2px solid transparent", backgroundClip: "padding-box" },
    "::-webkit-scrollbar-thumb:hover": { backgroundColor: p.accentSoftHover },
  };
}

/** The scheme the system asks for now; a change takes effect at once. */
export function useSystemScheme(): Scheme {
  return useMediaQuery("(prefers-color-scheme: dark)", { noSsr: true }) ? "dark" : "light";
}

export function AppThemeProvider({ children }: { children: ReactNode }) {
  const colorTheme = useClientState((s) => s.colorTheme);
  const scheme = useSystemScheme();
  const theme = useMemo(() => buildTheme(colorTheme, scheme), [colorTheme, scheme]);
  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      <GlobalStyles styles={baseStyles(colorTheme, scheme)} />
      {children}
    </ThemeProvider>
  );
}
