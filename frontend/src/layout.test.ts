// Layout rules of the front end's sources: only the bridge talks to the shell, and features reach the
// store through the actions of src/state rather than through the store libraries or its generic update.
// The import rules between folders are in eslint.config.js.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname);

function sources(dir: string, withTests = false): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "node_modules" ? [] : sources(path, withTests);
    return /\.(ts|tsx)$/.test(name) && (withTests || !/\.test\.tsx?$/.test(name)) ? [path] : [];
  });
}

function read(paths: string[], root: string) {
  return paths.map((path) => ({ path: relative(root, path), text: readFileSync(path, "utf8") }));
}

const files = read(sources(SRC), SRC);
// Every source with its tests and the page tests' entries, named from the front end's folder.
const everyFile = read([...sources(SRC, true), ...sources(join(SRC, "../tests"), true)], join(SRC, ".."));

describe("source layout", () => {
  it("only src/bridge touches the shell's injected object", () => {
    const offenders = files.filter((f) => f.text.includes("__QORDA_IPC__") && !/^(bridge|test)\//.test(f.path));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("features do not import the store libraries", () => {
    const offenders = files.filter((f) => f.path.startsWith("features/") && /from "(zustand|immer)[/"]/.test(f.text));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("nothing outside src/state imports the store's generic updateState, tests included", () => {
    // A line importing updateState from the store module, statically or by a dynamic import.
    const importsIt = (text: string) =>
      /^import\s*\{[^}]*\bupdateState\b[^}]*\}\s*from\s*"[^"]*state\/store"/m.test(text) ||
      /^\s*const\s*\{[^}]*\bupdateState\b[^}]*\}\s*=\s*await\s+import\(\s*"[^"]*state\/store"\s*\)/m.test(text);
    expect(importsIt('x;\nimport {\n  getState,\n  updateState,\n} from "../../state/store";')).toBe(true);
    expect(importsIt('x;\n    const { updateState } = await import("../../state/store");')).toBe(true);
    const offenders = everyFile.filter((f) => !f.path.startsWith("src/state/") && importsIt(f.text));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });
});
