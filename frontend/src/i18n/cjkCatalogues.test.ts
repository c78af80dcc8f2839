// The Chinese and Korean catalogues: a count reads in the locale's own words for one and for many, Chinese
// writes its counts without a plural selector, and the shared words are the ones the interface promises.
import { IntlMessageFormat } from "intl-messageformat";
import { describe, expect, it } from "vitest";
import { en } from "./catalogues/en";
import { catalogueFor, createIntl } from "./locale";

const PLURAL = 6; // the message parser's element kind of a plural selector

function hasPlural(elements: readonly { type: number; options?: Record<string, { value: unknown[] }> }[]): boolean {
  return elements.some(
    (element) =>
      element.type === PLURAL ||
      Object.values(element.options ?? {}).some((option) => hasPlural(option.value as Parameters<typeof hasPlural>[0])),
  );
}

const COUNTED = Object.entries(en).filter(([, text]) => text.includes(", plural,"));

describe("Chinese and Korean counts", () => {
  it("the English texts have counts to check", () => {
    expect(COUNTED.length).toBeGreaterThan(0);
  });

  describe.each(["zh-TW", "zh-CN", "ko"])("%s", (locale) => {
    const intl = createIntl({ languages: [locale] });
    it.each(COUNTED)("%s reads in the locale for 1 and for 3", (id, english) => {
      for (const count of [1, 3]) {
        const shown = intl.formatText({ id, defaultMessage: english }, { count });
        expect(shown).toContain(String(count));
        // An English word left in the text (for one: "transcription", "dictation") shows as Latin letters.
        expect(shown).not.toMatch(/[A-Za-z]/);
      }
    });
  });

  it.each(["zh-TW", "zh-CN"])("%s writes no plural selector anywhere", (locale) => {
    const withSelector = Object.entries(catalogueFor(locale)).filter(([, text]) =>
      hasPlural(new IntlMessageFormat(text, locale).getAst() as Parameters<typeof hasPlural>[0]),
    );
    expect(withSelector.map(([id]) => id)).toEqual([]);
  });
});

describe("the shared words", () => {
  it.each([
    ["zh-TW", "設定", "取消"],
    ["zh-CN", "设置", "取消"],
    ["ko", "설정", "취소"],
  ])("%s: Settings is %s, Cancel is %s, Tone stays Tone", (locale, settings, cancel) => {
    const catalogue = catalogueFor(locale);
    expect([catalogue.settings, catalogue.cancel, catalogue.tone]).toEqual([settings, cancel, "Tone"]);
  });
});
