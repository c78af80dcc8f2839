// The settings side's back-end commands as the real back end answers them (the built probe, or QORDA_PROBE):
// the diagnostics report exported through the probe's scripted save dialog, and a cancelled save.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { freshWindow } from "../../test/harness";
import { diagnosticsSnapshot, diagnosticsText } from "./diagnostics";

const PROBE = process.env.QORDA_PROBE ?? join(__dirname, "../../../../build/qorda-probe");

let home: string | null = null;
afterEach(() => {
  if (home) rmSync(home, { recursive: true, force: true });
  home = null;
});

/** A home of the probe's own, with its XDG folders. */
function probeHome(): string {
  home = mkdtempSync(join(tmpdir(), "qorda-settings-"));
  for (const dir of ["home", "data", "config", "cache", "state", "run"]) mkdirSync(join(home, dir), { mode: 0o700 });
  return home;
}

/** Runs the probe over the request lines; answers its output lines (answers, dialog and event lines). */
function probe(dir: string, lines: object[]): Record<string, unknown>[] {
  if (!existsSync(PROBE)) throw new Error(`No probe at ${PROBE}: build it first (make build) or name it in QORDA_PROBE`);
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: join(dir, "home"),
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_CACHE_HOME: join(dir, "cache"),
    XDG_STATE_HOME: join(dir, "state"),
    XDG_RUNTIME_DIR: join(dir, "run"),
  };
  const input = lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
  const out = execFileSync(PROBE, [], { input, env, encoding: "utf8", timeout: 60_000, stdio: ["pipe", "pipe", "ignore"] });
  return out
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line) as Record<string, unknown>);
}

describe("the diagnostics export through the back end", () => {
  it("writes the report into the archive the save dialog chose, and answers false when none was chosen", () => {
    freshWindow();
    arrangeState((s) => {
      s.transcriptionById.t1 = { id: "t1", transcript: "x", createdAt: "2026-03-04T05:00:00.000Z", createdByUserId: "local-user-id", isDeleted: false, transcriptionDurationMs: 850 };
      s.transcriptions.transcriptionIds = ["t1"];
    });
    const text = diagnosticsText(diagnosticsSnapshot(getState(), "0.3.1"));
    const dir = probeHome();
    const zip = join(dir, "home", "qorda-diagnostics.zip");
    const exportLine = { cmd: "export_diagnostics", args: { diagnosticsInfo: text } };
    const answers = probe(dir, [{ save_dialog: zip }, exportLine, { save_dialog: null }, exportLine]).filter((l) => "ok" in l || "err" in l);
    expect(answers).toEqual([{ ok: null }, { ok: true }, { ok: null }, { ok: false }]);
    const report = execFileSync("/usr/bin/unzip", ["-p", zip, "diagnostics.txt"], { encoding: "utf8", timeout: 20_000 });
    expect(report).toBe(text);
    expect(report.split("\n")).toEqual(
      expect.arrayContaining(["=== Rarova Diagnostics ===", "Model: tiny", "Transcription: 850 ms", "Post processing: —", "Total: 850 ms", "Microphone: system default", "Translation: off"]),
    );
  });
});
