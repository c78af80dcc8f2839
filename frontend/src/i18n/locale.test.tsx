import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { en, CORRECTED_IDS } from "./catalogues/en";
import { createIntl, lookupMessage, resolveUiLocale, SUPPORTED_LOCALES, type LocaleConfig } from "./locale";
import { LocaleProvider, Message } from "./Message";
import { messageIdOf } from "./messageId";

describe("resolveUiLocale", () => {
  it.each([
    [["fr-CA", "en-US"], null, "fr"],
    [["zh-Hant-TW", "ko-KR"], null, "ko"],
    [["zh"], null, "en"],
    [[], null, "en"],
    [["pt-BR"], null, "pt-BR"],
    [["pt-br"], null, "pt"],
    [["pt-PT"], null, "pt"],
    [["de-AT"], null, "de"],
    [["zh-HK", "zh_TW"], null, "zh-TW"],
    [["zh_CN"], null, "zh-CN"],
    [["xx"], "it-IT", "it"],
    [[], "ES", "es"],
    [["sv-SE", "nb"], "fi", "en"],
  ])("%j with primary %j gives %s", (languages, language, expected) => {
    expect(resolveUiLocale({ languages, language })).toBe(expected);
  });

  it("gives en without any language information", () => {
    expect(resolveUiLocale(null)).toBe("en");
    expect(SUPPORTED_LOCALES).toEqual(["en", "es", "fr", "de", "pt", "pt-BR", "it", "zh-TW", "zh-CN", "ko"]);
  });
});

describe("message ids", () => {
  it.each([
    ["Active receiver: {name}", "active_receiver_name"],
    ["{count} {count, plural, one {transcription} other {transcriptions}}", "count_count_plural_one_transcription_other_transcriptions"],
    ["404 - page not found", "404_page_not_found"],
    ["Terms & Conditions", "terms_conditions"],
    ["Thinking…", "thinking"],
    [
      "The tones you keep to hand, and which one is speaking right now. You can also ",
      "the_tones_you_keep_to_hand_and_which_one_is_speaking_right_n",
    ],
    ["Cut exactly at a boundary of sixty characters with an underscore_next", "cut_exactly_at_a_boundary_of_sixty_characters_with_an_unders"],
    ["abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghi xyz", "abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcde"],
    ["abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefgh xyz", "abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdef"],
    ["abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefg xyz", "abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefghij_abcdefg"],
  ])("%j has the id %s", (text, id) => {
    expect(messageIdOf(text)).toBe(id.slice(0, 60).replace(/_$/, ""));
  });

  it("every English entry sits under the id of its own text, except the corrected ones", () => {
    for (const [id, text] of Object.entries(en)) {
      if (CORRECTED_IDS.includes(id)) continue;
      expect(messageIdOf(text)).toBe(id);
    }
    expect(en.api_key).toBe("API key");
    expect(en.unknown).toBe("Unknown");
  });
});

const config = (locale: LocaleConfig["locale"], messages: Record<string, string>): LocaleConfig => ({
  locale,
  defaultLocale: "en",
  messages,
});

describe("lookup", () => {
  const plural = "{count} {count, plural, one {transcription} other {transcriptions}}";
  const pluralId = messageIdOf(plural);
  const ko = config("ko", {
    // Korean has no "one" plural category: its catalogue names the exact number.
    [pluralId]: "{count} {count, plural, =1 {개의 기록 (하나)} other {개의 기록}}",
    settings: "설정",
    empty: "",
    needs_name: "안녕 {name}",
    quoted: "Press '{key}' now",
  });

  it.each([
    ["catalogue text", { id: "settings", defaultMessage: "Settings" }, undefined, "설정"],
    ["missing id", { id: "theme", defaultMessage: "Theme" }, undefined, "Theme"],
    ["empty text", { id: "empty", defaultMessage: "Empty" }, undefined, "Empty"],
    ["plural for one", { id: pluralId, defaultMessage: plural }, { count: 1 }, "1 개의 기록 (하나)"],
    ["plural for many", { id: pluralId, defaultMessage: plural }, { count: 3 }, "3 개의 기록"],
    ["no values: stored text with quoted arguments unquoted", { id: "quoted", defaultMessage: "x" }, undefined, "Press {key} now"],
    ["no values: stored text unformatted", { id: "needs_name", defaultMessage: "Hi {name}" }, undefined, "안녕 {name}"],
    ["values not fitting the text: the view's own text", { id: "needs_name", defaultMessage: "Hi {who}" }, { who: "Ann" }, "Hi Ann"],
    ["neither formats: the catalogue text", { id: "needs_name", defaultMessage: "Hi {who}" }, { other: 1 }, "안녕 {name}"],
    ["nothing at all: the id", { id: "nothing" }, undefined, "nothing"],
  ])("%s", (_, descriptor, values, expected) => {
    expect(lookupMessage(ko, descriptor, values)).toBe(expected);
  });

  it("formats a view's message with an element argument", () => {
    const view = render(
      <LocaleProvider config={config("en", en)}>
        <Message defaultMessage="Active receiver: {name}" values={{ name: <b key="n">Desk</b> }} />
      </LocaleProvider>,
    );
    expect(view.container.innerHTML).toBe("Active receiver: <b>Desk</b>");
  });

  it("shows the English corrections in en, and a locale's own catalogue in it", () => {
    const intl = createIntl({ languages: ["en-GB"] });
    expect(intl.formatText({ id: "api_key", defaultMessage: "API Key" })).toBe("API key");
    expect(intl.formatText({ id: "theme", defaultMessage: "Theme" })).toBe("Theme");
    const de = createIntl({ languages: ["de-AT"] });
    expect(de.locale).toBe("de");
    expect(de.formatText({ id: "settings", defaultMessage: "Settings" })).toBe("Einstellungen");
    expect(de.formatText({ id: pluralId, defaultMessage: plural }, { count: 1 })).toBe("1 Transkription");
    expect(de.formatText({ id: "theme", defaultMessage: "Theme" })).toBe("Theme");
    expect(intl.formatNumber(1234.5)).toBe("1,234.5");
  });
});
