// The interface theme for the store's colour theme, and the CSS variables the native title bar is painted from.
import { createTheme, CssBaseline, GlobalStyles, ThemeProvider, type Theme } from "@mui/material";
import { useMemo, type ReactNode } from "react";
import type { ColorTheme } from "../../state/clientState";
import { useClientState } from "../../state/store";

interface Palette {
  level0: string;
  level1: string;
  level2: string;
  textPrimary: string;
  textSecondary: string;
  primary: string;
}

const PALETTES: Record<ColorTheme, Palette> = {
  signal: {
    level0: "#121212",
    level1: "#1b1c1f",
    level2: "#26282c",
    textPrimary: "#f2f3f5",
    textSecondary: "#a4a8b0",
    primary: "#3b82f6",
  },
  ember: {
    level0: "#17110d",
    level1: "#211812",
    level2: "#2e221a",
    textPrimary: "#f7efe8",
    textSecondary: "#b9a898",
    primary: "#ff9f1c",
  },
};

export function buildTheme(colorTheme: ColorTheme): Theme {
  const p = PALETTES[colorTheme] ?? PALETTES.signal;
  return createTheme({
    palette: {
      mode: "dark",
      primary: { main: p.primary },
      background: { default: p.level0, paper: p.level1 },
      text: { primary: p.textPrimary, secondary: p.textSecondary },
      divider: p.level2,
    },
    typography: { fontFamily: "Roboto, system-ui, sans-serif" },
    shape: { borderRadius: 10 },
  });
}

function paletteVariables(colorTheme: ColorTheme) {
  const p = PALETTES[colorTheme] ?? PALETTES.signal;
  return {
    ":root": {
      "--app-palette-level0": p.level0,
      "--app-palette-level1": p.level1,
      "--app-palette-level2": p.level2,
      "--app-palette-text-primary": p.textPrimary,
      "--app-palette-text-secondary": p.textSecondary,
      "--app-palette-primary": p.primary,
    },
  };
}

export function AppThemeProvider({ children }: { children: ReactNode }) {
  const colorTheme = useClientState((s) => s.colorTheme);
  const theme = useMemo(() => buildTheme(colorTheme), [colorTheme]);
  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      <GlobalStyles styles={paletteVariables(colorTheme)} />
      {children}
    </ThemeProvider>
  );
}
