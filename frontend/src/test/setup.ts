// Every test starts with an empty local storage and no shell.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { loadAllCatalogues } from "../i18n/locale";

// The program loads its one language at start; tests switch between all of them.
await loadAllCatalogues();

// jsdom has no 2D canvas; views that draw on one get none and draw nothing.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__QORDA_IPC__;
});
