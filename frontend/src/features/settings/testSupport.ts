// For the settings tests: the main window opened on a route over the fake shell, and a click that lets the
// actions it starts settle.
import { act, fireEvent, render } from "@testing-library/react";
import { createElement } from "react";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { FRESH_INSTALL } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";

export const SETTINGS_ANSWERS = {
  ...FRESH_INSTALL,
  user_get_one: { id: "local-user-id", name: "Ann Lee", bio: "", onboarded: true },
  "plugin:autostart|is_enabled": false,
  "plugin:autostart|enable": null,
  "plugin:autostart|disable": null,
  "plugin:opener|open_url": null,
  app_target_list: [],
};

export async function openSettings(answers: Record<string, unknown> = {}, path = "/dashboard/settings") {
  const window = freshWindow({ answers: { ...SETTINGS_ANSWERS, ...answers } });
  const router = createTestRouter([path]);
  const view = render(
    createElement(LocaleProvider, {
      config: localeConfig({ languages: ["en-US"] }),
      children: createElement(AppThemeProvider, { children: createElement(MainWindow, { router }) }),
    }),
  );
  // The start-up's loads answer at once, but their number and order vary: wait for the routes to be up.
  for (let i = 0; i < 200 && !(getState().initialized && document.querySelector('[data-testid="page"]')); i++) await act(() => settle(10));
  await act(() => settle(20));
  return { ...window, router, view };
}

export const click = async (element: Element) =>
  act(async () => {
    fireEvent.click(element);
    await settle(10);
  });

/** Runs an action the test calls itself, letting what it draws settle. */
export const acted = async <T>(action: () => Promise<T>): Promise<T> => {
  let result!: T;
  await act(async () => {
    result = await action();
    await settle();
  });
  return result;
};
