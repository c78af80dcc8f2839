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
    reporters: ["default", new SummaryReporter("pages")],
  },
});
