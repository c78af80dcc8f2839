// Every test starts with an empty local storage and no shell.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

// jsdom has no 2D canvas; views that draw on one get none and draw nothing.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__QORDA_IPC__;
});
