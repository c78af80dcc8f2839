// Builds a small page of the front end's own modules (a folder with index.html and its entry script) into a
// throw-away folder, for page tests that drive those modules in the browser.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";

export async function buildTestEntry(folder: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "qorda-test-entry-"));
  await build({ root: folder, configFile: false, logLevel: "error", base: "/", build: { outDir, emptyOutDir: true, modulePreload: false } });
  return outDir;
}
