// Providers around every window's view, outermost first: formatting, theme (with the baseline reset).
import { LocaleProvider } from "./i18n/Message";
import type { LocaleConfig } from "./i18n/locale";
import { AppThemeProvider } from "./features/app/theme";
import { MainWindow } from "./features/app/MainWindow";
import { PillOverlayView, ToastOverlayView } from "./features/overlays/OverlayViews";
import type { WindowKind } from "./state/windowKind";

export function App({ kind, locale }: { kind: WindowKind; locale: LocaleConfig }) {
  return (
    <LocaleProvider config={locale}>
      <AppThemeProvider>
        {kind === "pill-overlay" ? <PillOverlayView /> : kind === "toast-overlay" ? <ToastOverlayView /> : <MainWindow />}
      </AppThemeProvider>
    </LocaleProvider>
  );
}
