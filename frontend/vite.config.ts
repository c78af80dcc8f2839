// Build of the web front end. The shell serves dist/ from memory at rarova://localhost/, and every window
// loads index.html at some client-side route, so asset URLs are root-absolute ("/assets/...").
// One style sheet; the script is split only where the entry loads a window's view (App.tsx), so each
// window evaluates the code it runs.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { SummaryReporter } from "./tests/summaryReporter.ts";

export default defineConfig({
  base: "/",
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        // A translated locale's catalogue areas load together, as one chunk per locale.
        manualChunks: (id) => /\/i18n\/catalogues\/([^/]+)\/[^/]+\.ts$/.exec(id)?.[1]?.replace(/^/, "catalogue-"),
        // The single style sheet is named after the entry, like the script bundle.
        assetFileNames: (asset) =>
          asset.names?.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}", "tests/fakes/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    // Generous: a busy machine runs these several times slower than a quiet one.
    testTimeout: 30000,
    reporters: ["default", new SummaryReporter("frontend")],
  },
});
