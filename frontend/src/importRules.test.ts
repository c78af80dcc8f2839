// The lint configuration's import rules bite: each planted import is linted as if it sat at the given
// place in the tree (the file need not exist; its imports resolve against the real sources).
import { join } from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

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
  ])("allows %s", async (_case, file, source) => {
    expect(await problems(file, source)).toEqual([]);
  });
});
