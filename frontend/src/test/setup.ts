// Every test starts with an empty local storage.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__QORDA_IPC__;
});
