import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App, loadWindowView } from "./App";
import { localeConfig } from "./i18n/locale";

describe("App", () => {
  it("draws a view loaded ahead in its first commit, with no boundary to wait for", () => {
    const View = () => <div data-testid="view" />;
    render(<App kind="main" locale={localeConfig({ languages: ["en-US"] })} view={View} />);
    expect(screen.getByTestId("view")).toBeTruthy();
  });

  it("loads each window's own view", async () => {
    const [main, pill, toast] = await Promise.all([loadWindowView("main"), loadWindowView("pill-overlay"), loadWindowView("toast-overlay")]);
    expect([main.name, pill.name, toast.name]).toEqual(["MainWindow", "PillOverlayView", "ToastOverlayView"]);
  });
});
