// Layout rules of the front end's sources: only the bridge talks to the shell, and features reach the
// store through src/state rather than through the store libraries.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const files = sources(SRC).map((path) => ({ path: relative(SRC, path), text: readFileSync(path, "utf8") }));

describe("source layout", () => {
  it("only src/bridge touches the shell's injected object", () => {
    const offenders = files.filter((f) => f.text.includes("__QORDA_IPC__") && !/^(bridge|test)\//.test(f.path));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });

  it("features do not import the store libraries", () => {
    const offenders = files.filter((f) => f.path.startsWith("features/") && /from "(zustand|immer)[/"]/.test(f.text));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });
});
