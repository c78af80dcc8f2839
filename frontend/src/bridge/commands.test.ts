// The command map against the back end's table, as the built probe prints it (`qorda-probe --commands`,
// one "name sync|async" line per command). `make test` builds the probe first and names it in QORDA_PROBE.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BACKEND_COMMAND_NAMES } from "./commands";

const PROBE = process.env.QORDA_PROBE ?? join(__dirname, "../../../build/qorda-probe");

// Commands the page calls that the back end does not have yet; each is answered by "unknown command" until
// its family lands. A name the back end has gained fails the test until it is dropped from here.
const NOT_IN_THE_BACK_END_YET = new Set<string>([]);

function backendTable(): Map<string, string> {
  if (!existsSync(PROBE)) throw new Error(`No probe at ${PROBE}: build it first (make build) or name it in QORDA_PROBE`);
  const out = execFileSync(PROBE, ["--commands"], { encoding: "utf8", timeout: 20_000, stdio: ["ignore", "pipe", "pipe"] });
  const rows = out
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => line.trim().split(/\s+/));
  return new Map(rows.map(([name, kind]) => [name, kind]));
}

describe("the command map", () => {
  const table = backendTable();

  it("reads the back end's table", () => {
    // A probe that printed nothing or another format would make every comparison below pass.
    expect(table.size).toBeGreaterThan(50);
    expect([...table.values()].every((kind) => kind === "sync" || kind === "async")).toBe(true);
  });

  it("names only commands of the back end, or commands listed as not there yet", () => {
    const unknown = BACKEND_COMMAND_NAMES.filter((name) => !table.has(name) && !NOT_IN_THE_BACK_END_YET.has(name));
    expect(unknown).toEqual([]);
    const arrived = [...NOT_IN_THE_BACK_END_YET].filter((name) => table.has(name));
    expect(arrived).toEqual([]);
  });

  it("lists as not there yet only commands the map has", () => {
    const stray = [...NOT_IN_THE_BACK_END_YET].filter((name) => !(BACKEND_COMMAND_NAMES as readonly string[]).includes(name));
    expect(stray).toEqual([]);
  });
});
