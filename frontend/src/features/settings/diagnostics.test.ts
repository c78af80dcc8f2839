import { beforeEach, describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { freshWindow } from "../../test/harness";
import type { Transcription } from "../../types/records";
import { diagnosticsSnapshot, diagnosticsText } from "./diagnostics";

const NOW = new Date("2026-03-04T05:06:07.089Z");
const lines = () => diagnosticsText(diagnosticsSnapshot(getState(), null), NOW).split("\n");

function lastTake(take: Partial<Transcription>) {
  arrangeState((s) => {
    s.transcriptionById.t1 = { id: "t1", transcript: "x", createdAt: "2026-03-04T05:00:00.000Z", createdByUserId: "local-user-id", isDeleted: false, ...take };
    s.transcriptions.transcriptionIds = ["t1"];
  });
}

beforeEach(() => void freshWindow());

describe("the diagnostics text", () => {
  it("of a fresh installation", () => {
    expect(lines()).toEqual([
      "=== Rarova Diagnostics ===",
      "Generated: 2026-03-04T05:06:07.089Z",
      "App version: unknown",
      "",
      "--- Transcription ---",
      "Mode: local",
      "Provider: —",
      "Model: tiny",
      "Device: cpu",
      "",
      "--- Post processing ---",
      "Mode: none",
      "Provider: —",
      "Model: —",
      "Screen context: on",
      "",
      "--- Last dictation ---",
      "At: —",
      "Transcription: —",
      "Post processing: —",
      "Total: —",
      "Model: —",
      "Device: —",
      "Warnings: none",
      "",
      "--- Input & output ---",
      "Microphone: system default",
      "Dictation language: —",
      "Translation: off",
      "Start on system startup: false",
    ]);
  });

  it("of a take of 850 ms without rewriting", () => {
    lastTake({ transcriptionDurationMs: 850, modelSize: "tiny", inferenceDevice: "cpu", warnings: ["a", "b"] });
    expect(lines().slice(16, 24)).toEqual([
      "--- Last dictation ---",
      "At: 2026-03-04T05:00:00.000Z",
      "Transcription: 850 ms",
      "Post processing: —",
      "Total: 850 ms",
      "Model: tiny",
      "Device: cpu",
      "Warnings: a; b",
    ]);
  });

  it("adds both durations into the total", () => {
    lastTake({ transcriptionDurationMs: 850, postprocessDurationMs: 150 });
    expect(lines()[20]).toBe("Total: 1000 ms");
  });

  it.each([
    [true, null, "Translation: on"],
    [true, "de", "Translation: de"],
    [false, "de", "Translation: off"],
  ])("translation %s with target %s reads %j", (enabled, target, line) => {
    freshWindow();
    arrangeState((s) => {
      s.userPrefs = { ...(s.userPrefs ?? ({} as never)), translationEnabled: enabled, translationTargetLanguage: target, preferredMicrophone: "USB Mic" };
    });
    expect(lines()).toContain(line);
    expect(lines()).toContain("Microphone: USB Mic");
  });

  it("ends with the configuration warnings of a key-less API choice, and names the version once read", () => {
    arrangeState((s) => {
      s.settings.aiTranscription.mode = "api";
      s.settings.aiPostProcessing.mode = "api";
      s.settings.autoLaunchEnabled = true;
    });
    const text = diagnosticsText(diagnosticsSnapshot(getState(), "0.3.1"), NOW).split("\n");
    expect(text[2]).toBe("App version: 0.3.1");
    expect(text).toContain("Start on system startup: true");
    expect(text.slice(-4)).toEqual(["", "--- Configuration warnings ---", "No API key configured for API transcription.", "No API key configured for API post-processing."]);
  });
});
