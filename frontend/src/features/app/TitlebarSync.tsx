// Paints the main window's native title bar and icon in the colours of the current theme.
import { useEffect } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { useClientState } from "../../state/store";

function cssVariable(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function syncTitlebar(theme: string): void {
  const caption = cssVariable("--app-palette-level0");
  const text = cssVariable("--app-palette-text-primary");
  const border = cssVariable("--app-palette-level2");
  if (!caption || !text || !border) return;
  // The window keeps its previous colours when either call fails; nothing else depends on them.
  invokeCommand("set_titlebar_colors", { caption, text, border }).catch(() => undefined);
  invokeCommand("set_window_icon", { theme }).catch(() => undefined);
}

export function TitlebarSync() {
  const colorTheme = useClientState((s) => s.colorTheme);
  useEffect(() => {
    const frame = requestAnimationFrame(() => syncTitlebar(colorTheme));
    const scheme = window.matchMedia?.("(prefers-color-scheme: dark)");
    const onChange = () => syncTitlebar(colorTheme);
    scheme?.addEventListener?.("change", onChange);
    return () => {
      cancelAnimationFrame(frame);
      scheme?.removeEventListener?.("change", onChange);
    };
  }, [colorTheme]);
  return null;
}
