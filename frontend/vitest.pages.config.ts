// Page tests: the built bundle (dist/) served on 127.0.0.1, opened in Debian's chromium.
import { defineConfig } from "vitest/config";
import { SummaryReporter } from "./tests/summaryReporter.ts";

export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/pages/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A page that reloads, or loads the code of a view it is opening, draws in well over the default
    // second on a busy machine; a poll waits for what it checks, and fails only when it never comes.
    expect: { poll: { timeout: 10_000 } },
    reporters: ["default", new SummaryReporter("pages")],
  },
});
