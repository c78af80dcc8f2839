import { describe, expect, it } from "vitest";
import {
  applyHashtagRules,
  applyReplacements,
  discardPromptEcho,
  estimateTokens,
  isShortCleanTranscript,
  prepareScreenContext,
  prepareTextFieldContent,
  sanitizeTranscript,
  splitWordPunctuation,
  textSimilarity,
} from "./sanitize";
import { stateWith } from "./testState";

describe("replacements", () => {
  it("splits a token into its punctuation and word", () => {
    expect(splitWordPunctuation("(GitHub's),")).toEqual({ leadingPunctuation: "(", word: "GitHub", trailingPunctuation: "'s)," });
    expect(splitWordPunctuation("it's")).toEqual({ leadingPunctuation: "", word: "it", trailingPunctuation: "'s" });
    expect(splitWordPunctuation("...")).toEqual({ leadingPunctuation: "...", word: "", trailingPunctuation: "" });
  });

  it.each([
    ["github's,", "GitHub's,"],
    ["(github)", "(GitHub)"],
    ["GITHUB", "GitHub"],
    ["githubber", "githubber"],
    ["see  github\nnow", "see  GitHub\nnow"],
  ])("github → GitHub turns «%s» into «%s»", (text, expected) => {
    expect(applyReplacements(text, [{ sourceValue: "github", destinationValue: "GitHub" }])).toBe(expected);
  });

  it("inserts the whole trimmed destination between the token's punctuation", () => {
    expect(applyReplacements("use cpp, then", [{ sourceValue: "cpp", destinationValue: " C++ " }])).toBe("use C++, then");
  });

  it("never applies a source with a space, and lets the first of two equal sources win", () => {
    expect(applyReplacements("new york", [{ sourceValue: "New York", destinationValue: "NYC" }])).toBe("new york");
    const terms = [
      { sourceValue: "kube", destinationValue: "Kubernetes" },
      { sourceValue: "Kube", destinationValue: "K8s" },
    ];
    expect(applyReplacements("kube", terms)).toBe("Kubernetes");
  });

  it("tolerates one edit only in words of 20 characters or more", () => {
    expect(textSimilarity("", "")).toBe(1);
    expect(textSimilarity("abcdefghijklmnopqrst", "abcdefghijklmnopqrsx")).toBe(0.95);
    const long = "internationalisation";
    expect(applyReplacements("internationalizatio", [{ sourceValue: "internationalizatio", destinationValue: "ok" }])).toBe("ok");
    expect(applyReplacements("internationalization", [{ sourceValue: long, destinationValue: "i18n" }])).toBe("i18n");
    expect(applyReplacements("colour", [{ sourceValue: "color", destinationValue: "X" }])).toBe("colour");
  });

  it("sanitizes with the store's replacement terms, then the hashtag rules", () => {
    const state = stateWith({ terms: [{ source: "github", destination: "GitHub" }, { source: "plain" }] });
    expect(sanitizeTranscript("hashtag github plain", state)).toBe("#GitHub plain");
    expect(sanitizeTranscript("hashtag, launch day", stateWith())).toBe("#launch day");
  });
});

describe("hashtag rules", () => {
  it.each([
    ["hashtag winning", "#winning"],
    ["hashtag, launch day", "#launch day"],
    ["Pound sign 42", "#42"],
    ["poundsign  x", "#x"],
    ["the end hashtag", "the end hashtag"],
    ["hashtags x", "hashtags x"],
    ["hashtag écrit", "hashtag écrit"],
    ["rehashtag x", "rehashtag x"],
  ])("«%s» → «%s»", (text, expected) => {
    expect(applyHashtagRules(text)).toBe(expected);
  });
});

describe("screen context", () => {
  it.each([
    ["card 4111 1111 1111 1111 ok", "card [REDACTED] ok"],
    ["id 4111-111111-11111", "id [REDACTED]"],
    ["ssn 123-45-6789.", "ssn [REDACTED]."],
    ["4111111111111111", "4111111111111111"],
    ["Password = hunter2", "Password : [REDACTED]"],
    ["token=abc rest", "token: [REDACTED] rest"],
    ["api_key: sk-1", "api_key: [REDACTED]"],
    ["MY_SECRET:x", "MY_SECRET: [REDACTED]"],
  ])("redacts «%s» as «%s»", (text, expected) => {
    expect(prepareScreenContext(text)).toBe(expected);
  });

  it("cuts after the budget of 1500 tokens", () => {
    expect(prepareScreenContext("a".repeat(6000))).toBe("a".repeat(6000));
    expect(prepareScreenContext("a".repeat(6001))).toBe(`${"a".repeat(6000)}\n[truncated]`);
    expect(prepareScreenContext("中".repeat(751))).toBe(`${"中".repeat(750)}\n[truncated]`);
    expect(prepareScreenContext("")).toBeNull();
    expect(prepareScreenContext(null)).toBeNull();
  });

  it("estimates tokens by character class, rounded up", () => {
    expect(estimateTokens("abcde")).toBe(2);
    expect(estimateTokens("中a")).toBe(3);
    expect(estimateTokens("\u{20000}")).toBe(2);
  });
});

describe("text-field excerpt", () => {
  it("keeps a field within budget whole and windows a longer one around the cursor", () => {
    expect(prepareTextFieldContent({ textContent: "x".repeat(1000), cursorPosition: 3 })).toBe("x".repeat(1000));
    const text = "a".repeat(2900) + "b".repeat(1100);
    expect(prepareTextFieldContent({ textContent: text, cursorPosition: 3900 })).toBe(`[...]${"b".repeat(1100)}`);
    const middle = prepareTextFieldContent({ textContent: "c".repeat(4000), cursorPosition: null })!;
    expect(middle).toBe(`[...]${"c".repeat(2000)}[...]`);
    expect(prepareTextFieldContent({ textContent: "c".repeat(4000), cursorPosition: 0 })).toBe(`${"c".repeat(2000)}[...]`);
    expect(prepareTextFieldContent({ textContent: "" })).toBeNull();
    expect(prepareTextFieldContent(null)).toBeNull();
  });

  it("redacts the excerpt after windowing", () => {
    const text = `${"a".repeat(3000)} password=hunter2 ${"a".repeat(1000)}`;
    const excerpt = prepareTextFieldContent({ textContent: text, cursorPosition: 3005 })!;
    expect(excerpt).toContain("password: [REDACTED]");
    expect(excerpt).not.toContain("hunter2");
  });
});

describe("short clean-text gate", () => {
  it.each([
    ["Sounds good.", true],
    ["好的。", true],
    ["  Ça va?  ", true],
    ["sounds good.", false],
    ["Sounds good", false],
    ["Good good.", false],
    ["We go we go.", false],
    ["Send it to main.", false],
    ["Mainly fine.", true],
    ["Use a semicolon.", false],
    ["新段落好的。", false],
    ["This sentence is long enough to fail.", false],
    ["", false],
  ])("«%s» passes: %s", (text, passes) => {
    expect(isShortCleanTranscript({ rawTranscript: text })).toBe(passes);
  });

  it("fails a sentence naming a glossary or replacement source", () => {
    expect(isShortCleanTranscript({ rawTranscript: "Ask Ann now.", glossarySources: ["ann ", ""] })).toBe(false);
    expect(isShortCleanTranscript({ rawTranscript: "Open it now.", glossaryReplacementSources: ["OPEN"] })).toBe(false);
    expect(isShortCleanTranscript({ rawTranscript: "Open it now.", glossarySources: ["  "] })).toBe(true);
  });
});

describe("prompt echo", () => {
  it.each([
    ["Rarova.", "Rarova", ""],
    ["  kube,\nRarova!! ", "Kube, Rarova", ""],
    ["Rarova is great.", "Rarova", "Rarova is great."],
    ["Hello.", "", "Hello."],
    ["Hello.", null, "Hello."],
  ])("«%s» against the prompt «%s» gives «%s»", (answer, prompt, expected) => {
    expect(discardPromptEcho(answer, prompt)).toBe(expected);
  });
});
