// Providers around every window's view, outermost first: formatting, theme (with the baseline reset).
// Each window loads only its own view's code: the overlays share one web process with the main
// window, and evaluating the main window's pages in each of them would cost every start the time and
// every overlay the heap of code it never runs.
import { lazy, Suspense, type ComponentType } from "react";
import { LocaleProvider } from "./i18n/Message";
import type { LocaleConfig } from "./i18n/locale";
import { AppThemeProvider } from "./features/app/theme";
import type { WindowKind } from "./state/windowKind";

const VIEWS: Record<WindowKind, () => Promise<ComponentType>> = {
  main: () => import("./features/app/MainWindow").then((m) => m.MainWindow),
  "pill-overlay": () => import("./features/overlays/PillOverlayView").then((m) => m.PillOverlayView),
  "toast-overlay": () => import("./features/overlays/ToastOverlayView").then((m) => m.ToastOverlayView),
};

/** The window's view, loaded ahead of the first draw (see App). */
export const loadWindowView = (kind: WindowKind): Promise<ComponentType> => VIEWS[kind]();

// The same views behind a Suspense boundary, for an App drawn without one.
const lazyView = (load: () => Promise<ComponentType>) => lazy(() => load().then((view) => ({ default: view })));
const LAZY_VIEWS: Record<WindowKind, ComponentType> = {
  main: lazyView(VIEWS.main),
  "pill-overlay": lazyView(VIEWS["pill-overlay"]),
  "toast-overlay": lazyView(VIEWS["toast-overlay"]),
};

/**
 * The window's providers and view. The entry passes the view it loaded before drawing: a view that
 * comes in later through a Suspense boundary is revealed no sooner than 300 ms after the boundary
 * first drew (React's throttle for suspended content), which held up the main window's start, and
 * with it the hotkey, by about 100 ms. Without one, the view loads inside the boundary.
 */
export function App({ kind, locale, view: View }: { kind: WindowKind; locale: LocaleConfig; view?: ComponentType }) {
  const Lazy = LAZY_VIEWS[kind] ?? LAZY_VIEWS.main;
  return (
    <LocaleProvider config={locale}>
      <AppThemeProvider>
        {View ? (
          <View />
        ) : (
          <Suspense fallback={null}>
            <Lazy />
          </Suspense>
        )}
      </AppThemeProvider>
    </LocaleProvider>
  );
}
