// The lint configuration's import rules bite: each planted import is linted as if it sat at the given
// place in the tree (the file need not exist; its imports resolve against the real sources). What needs
// files that do not exist yet (two pages) is planted in a scratch tree linted by the same configuration.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { ESLint } from "eslint";
import { afterAll, describe, expect, it } from "vitest";

const ROOT = join(__dirname, "..");
const eslint = new ESLint({ cwd: ROOT });

async function problems(file: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(source, { filePath: join(ROOT, file) });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

describe("import rules", () => {
  it.each([
    ["a feature reaching into another feature's subfolder", "src/features/dictation/x.ts", 'import { retryAsync } from "../llm/providers/common";', "internals"],
    ["a shared layer importing a feature", "src/repos/x.ts", 'import { showToast } from "../features/toast/showToast";', "shared layers"],
    ["the bridge importing the store", "src/bridge/x.ts", 'import { getState } from "../state/store";', "bridge"],
    ["production code importing a test helper", "src/features/stt/x.ts", 'import { freshWindow } from "../../test/harness";', "test code"],
    ["production code importing another feature's test helper", "src/features/pill/x.ts", 'import { stateWith } from "../llm/testState";', "test code"],
    ["a feature importing the store library", "src/features/pill/x.ts", 'import { produce } from "immer";', "store library"],
    ["a feature changing the store directly", "src/features/pill/x.ts", 'import { getState, updateState } from "../../state/store";', "actions of the concern"],
    ["a test changing the store directly", "src/features/pill/x.test.ts", 'import { updateState } from "../../state/store";', "actions of the concern"],
    ["production code arranging state as tests do", "src/features/pill/x.ts", 'import { arrangeState } from "../../state/testing";', "test code"],
    ["an import that resolves to nothing", "src/features/pill/x.ts", 'import { nothing } from "./noSuchModule";', "Unable to resolve"],
    ["a feature importing one on a floor above", "src/features/tones/x.ts", 'import { CANCEL_WINDOW_MS } from "../dictation/dictationController";', "floors below"],
    ["a feature importing the app", "src/features/pill/x.ts", 'import { buildTheme } from "../app/theme";', "floors below"],
    ["a feature importing one on its own floor", "src/features/stt/x.ts", 'import { pillSettingsOf } from "../pill/pillSettings";', "own floor"],
    ["a feature on no floor", "src/features/newThing/x.ts", 'export const x = 1;', "Place the feature on a floor in eslint.config.js"],
    ["a page on no floor", "src/features/newPage/NewPage.tsx", 'export const x = 1;', "Place the feature on a floor in eslint.config.js"],
    // The store's notices import the store: the store importing them back closes a circle.
    ["a module importing one that imports it back", "src/state/store.ts", 'import { showSnackbar } from "./notices";', "import-x/no-cycle"],
    ["the kit importing a feature", "src/kit/x.ts", 'import { showToast } from "../features/toast/showToast";', "shared layers"],
    // The providers' client libraries are loaded on first use; a value import would put them back in the main window's code.
    ["a provider client library imported for its value", "src/features/llm/providers/x.ts", 'import Anthropic from "@anthropic-ai/sdk";', "loaded on first use"],
    ["a value named beside a type of a provider library", "src/features/llm/providers/x.ts", 'import { Type, type Content } from "@google/genai";', "loaded on first use"],
    ["a provider library's module imported in the store", "src/state/x.ts", 'import * as speech from "microsoft-cognitiveservices-speech-sdk";', "loaded on first use"],
    ["a provider library's subpath", "src/features/stt/x.ts", 'import { toFile } from "openai/uploads";', "loaded on first use"],
    ["a provider library re-exported", "src/features/llm/x.ts", 'export { default as Groq } from "groq-sdk";', "loaded on first use"],
  ])("refuses %s", async (_case, file, source, expected) => {
    const found = await problems(file, source);
    expect(found.some((text) => text.includes(expected)), found.join("\n")).toBe(true);
  });

  it.each([
    ["a feature using another feature's top-level module", "src/features/dictation/x.ts", 'import { showToast } from "../toast/showToast";'],
    ["a feature using its own subfolder", "src/features/stt/x.ts", 'import { getLocalTranscriptionManager } from "./local/manager";'],
    ["the bridge raising a notice", "src/bridge/x.ts", 'import { showErrorSnackbar } from "../state/notices";'],
    ["a test importing the test helpers", "src/features/dictation/x.test.ts", 'import { freshWindow } from "../../test/harness";'],
    ["the store importing its library", "src/state/x.ts", 'import { produce } from "immer";'],
    ["a feature importing one on a floor below", "src/features/dictation/x.ts", 'import { resolveTranscriptionChoice } from "../stt/choice";'],
    ["a page using a feature below it", "src/features/settings/x.ts", 'import { setPreferredLanguage } from "../tones/toneActions";'],
    ["the app importing any feature", "src/features/app/x.ts", 'import { CANCEL_WINDOW_MS } from "../dictation/dictationController";'],
    ["a test looking at a feature above", "src/features/toast/x.test.ts", 'import { mergeOverlaySync } from "../overlays/overlaySync";'],
    ["the types of a provider client library", "src/features/llm/providers/x.ts", 'import type OpenAI from "openai";\nimport { type Content } from "@google/genai";'],
    ["a test importing a provider client library", "src/features/llm/providers/x.test.ts", 'import OpenAI from "openai";'],
  ])("allows %s", async (_case, file, source) => {
    expect(await problems(file, source)).toEqual([]);
  });
});

describe("import rules on planted files", () => {
  // A scratch tree of the planted sources with this configuration and these packages.
  const scratch = mkdtempSync(join(tmpdir(), "qorda-lint-"));
  copyFileSync(join(ROOT, "eslint.config.js"), join(scratch, "eslint.config.js"));
  symlinkSync(join(ROOT, "node_modules"), join(scratch, "node_modules"));
  afterAll(() => rmSync(scratch, { recursive: true, force: true }));

  async function plantedProblems(files: Record<string, string>, linted: string): Promise<string[]> {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(scratch, path)), { recursive: true });
      writeFileSync(join(scratch, path), text);
    }
    const [result] = await new ESLint({ cwd: scratch }).lintFiles([join(scratch, linted)]);
    return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
  }

  it.each([
    [
      "a page importing another page",
      { "src/features/history/History.tsx": 'import { x } from "../vocabulary/Vocabulary";\nexport const y = x;\n', "src/features/vocabulary/Vocabulary.tsx": "export const x = 1;\n" },
      "src/features/history/History.tsx",
      "own floor",
    ],
    [
      "two modules of one feature importing each other",
      { "src/features/stt/a.ts": 'import { b } from "./b";\nexport const a = () => b();\n', "src/features/stt/b.ts": 'import { a } from "./a";\nexport const b = () => a();\n' },
      "src/features/stt/a.ts",
      "import-x/no-cycle",
    ],
  ])("refuses %s", async (_case, files, linted, expected) => {
    const found = await plantedProblems(files, linted);
    expect(found.some((text) => text.includes(expected)), found.join("\n")).toBe(true);
  });

  it("allows a page importing a feature below it", async () => {
    const files = { "src/features/home/Home.tsx": 'import { x } from "../toast/showToast";\nexport const y = x;\n', "src/features/toast/showToast.ts": "export const x = 1;\n" };
    expect(await plantedProblems(files, "src/features/home/Home.tsx")).toEqual([]);
  });
});
