import { describe, expect, it } from "vitest";
import { buildDictionaryEntries, buildGlossary, buildTranscriptionPrompt } from "./dictionary";
import { stateWith } from "./testState";

describe("dictionary entries", () => {
  it("with no vocabulary and no name gives the application's name alone", () => {
    const entries = buildDictionaryEntries(stateWith());
    expect(buildTranscriptionPrompt(entries)).toBe("Rarova");
    expect(buildGlossary(entries)).toBe("\nGLOSSARY\nUse these spellings when applicable: Rarova.\n");
  });

  it("normalises spellings, keeps the first of each letter case and writes replacements with it", () => {
    const entries = buildDictionaryEntries(
      stateWith({
        terms: [
          { source: "  Open\u0000AI   Codex " },
          { source: "openai codex" },
          { source: "OPENAI CODEX", destination: " Codex CLI " },
          { source: "kube", destination: "Kubernetes" },
          { source: "KUBE", destination: "kubernetes" },
          { source: "gh", destination: "   " },
        ],
        userName: "  rarova ",
      }),
    );
    expect(entries.sources).toEqual(["OpenAI Codex", "kube", "gh", "Rarova"]);
    expect(entries.replacements).toEqual([
      { source: "OpenAI Codex", destination: "Codex CLI" },
      { source: "kube", destination: "Kubernetes" },
    ]);
    expect(buildTranscriptionPrompt(entries)).toBe("OpenAI Codex, kube, gh, Rarova");
    expect(buildGlossary(entries)).toBe(
      "\nGLOSSARY\n" +
        "Use these spellings when applicable: OpenAI Codex, kube, gh, Rarova.\n" +
        'When the transcript contains the source phrase, substitute the destination: "OpenAI Codex" \u2192 "Codex CLI", "kube" \u2192 "Kubernetes".\n',
    );
  });

  it("adds the user's name after the application's name, and skips terms the store no longer has", () => {
    const state = stateWith({ terms: [{ source: "Zed" }], userName: " Ann Lee " });
    state.dictionary.termIds.unshift("gone");
    expect(buildDictionaryEntries(state).sources).toEqual(["Zed", "Rarova", "Ann Lee"]);
  });

  it("has no glossary when both lists are empty", () => {
    expect(buildGlossary({ sources: [], replacements: [] })).toBe("");
    expect(buildGlossary(null)).toBe("");
  });
});
