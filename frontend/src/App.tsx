// Providers around every window's view, outermost first: formatting, theme (with the baseline reset).
// Each window loads only its own view's code: the overlays share one web process with the main
// window, and evaluating the main window's pages in each of them would cost every start the time and
// every overlay the heap of code it never runs.
import { lazy, Suspense } from "react";
import { LocaleProvider } from "./i18n/Message";
import type { LocaleConfig } from "./i18n/locale";
import { AppThemeProvider } from "./features/app/theme";
import type { WindowKind } from "./state/windowKind";

const MainWindow = lazy(() => import("./features/app/MainWindow").then((m) => ({ default: m.MainWindow })));
const PillOverlayView = lazy(() => import("./features/overlays/PillOverlayView").then((m) => ({ default: m.PillOverlayView })));
const ToastOverlayView = lazy(() => import("./features/overlays/ToastOverlayView").then((m) => ({ default: m.ToastOverlayView })));

export function App({ kind, locale }: { kind: WindowKind; locale: LocaleConfig }) {
  return (
    <LocaleProvider config={locale}>
      <AppThemeProvider>
        <Suspense fallback={null}>
          {kind === "pill-overlay" ? <PillOverlayView /> : kind === "toast-overlay" ? <ToastOverlayView /> : <MainWindow />}
        </Suspense>
      </AppThemeProvider>
    </LocaleProvider>
  );
}
