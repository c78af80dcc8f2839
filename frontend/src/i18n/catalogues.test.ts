// Every translated catalogue holds exactly the English ids, area by area, and each of its texts formats with
// the arguments the English text is given; the checks themselves are shown to catch each kind of slip.
import { IntlMessageFormat } from "intl-messageformat";
import { describe, expect, it } from "vitest";
import { CORRECTED_IDS, en, TEXTS_BY_MODULE, UNCATALOGUED_IDS } from "./catalogues/en";
import { CATALOGUE_AREAS, catalogueFor, createIntl, SUPPORTED_LOCALES, type Locale } from "./locale";
import { messageIdOf } from "./messageId";

const TRANSLATED = SUPPORTED_LOCALES.filter((locale) => locale !== "en");

/** The ids each area's catalogue module holds: those of its English texts, in their order. */
function expectedAreas(): Record<string, string[]> {
  const areas: Record<string, string[]> = {};
  const placed = new Set<string>(UNCATALOGUED_IDS);
  for (const [area, texts] of Object.entries(TEXTS_BY_MODULE)) {
    areas[area] = [];
    for (const id of texts.map(messageIdOf)) {
      if (placed.has(id)) continue;
      placed.add(id);
      areas[area].push(id);
    }
  }
  // A corrected English wording whose view text no module holds lives with the shared words.
  for (const id of CORRECTED_IDS) if (!placed.has(id)) (areas.common ??= []).push(id);
  return areas;
}

const EXPECTED = expectedAreas();

/** Per area, the ids a locale's modules lack and the ones they hold that English has not; empty when in step. */
function idProblems(
  locale: string,
  areas: Readonly<Record<string, Readonly<Record<string, string>>>> | undefined,
  expected: Record<string, string[]> = EXPECTED,
): string[] {
  if (!areas) return [`${locale}: no catalogue: add the folder src/i18n/catalogues/${locale}/ with one module per English area`];
  const problems: string[] = [];
  for (const area of new Set([...Object.keys(expected), ...Object.keys(areas)])) {
    const want = expected[area] ?? [];
    const have = Object.keys(areas[area] ?? {});
    const missing = want.filter((id) => !have.includes(id));
    const extra = have.filter((id) => !want.includes(id));
    if (!areas[area]) problems.push(`${locale}/${area}.ts: no module; missing ${missing.join(", ")}`);
    else if (missing.length || extra.length)
      problems.push(`${locale}/${area}.ts:${missing.length ? ` missing ${missing.join(", ")};` : ""}${extra.length ? ` extra ${extra.join(", ")}` : ""}`);
  }
  return problems;
}

// Element kinds of the message parser's syntax tree.
const LITERAL = 0, ARGUMENT = 1, NUMBER = 2, DATE = 3, TIME = 4, SELECT = 5, PLURAL = 6, POUND = 7, TAG = 8;

type Kind = "plain" | "number" | "date" | "plural" | "select" | "tag";
interface Element {
  type: number;
  value: string;
  options?: Record<string, { value: Element[] }>;
  pluralType?: "cardinal" | "ordinal";
  children?: Element[];
}
interface Shape {
  kinds: Map<string, Set<Kind>>;
  plurals: { name: string; keys: string[]; ordinal: boolean }[];
  selects: Map<string, string[]>;
}

function shapeOf(elements: Element[], shape: Shape = { kinds: new Map(), plurals: [], selects: new Map() }): Shape {
  const add = (name: string, kind: Kind) => shape.kinds.set(name, (shape.kinds.get(name) ?? new Set()).add(kind));
  for (const element of elements) {
    if (element.type === LITERAL || element.type === POUND) continue;
    if (element.type === ARGUMENT) add(element.value, "plain");
    else if (element.type === NUMBER) add(element.value, "number");
    else if (element.type === DATE || element.type === TIME) add(element.value, "date");
    else if (element.type === TAG) {
      add(element.value, "tag");
      shapeOf(element.children ?? [], shape);
    } else if (element.type === SELECT || element.type === PLURAL) {
      const keys = Object.keys(element.options ?? {});
      if (element.type === SELECT) {
        add(element.value, "select");
        shape.selects.set(element.value, keys);
      } else {
        add(element.value, "plural");
        shape.plurals.push({ name: element.value, keys, ordinal: element.pluralType === "ordinal" });
      }
      for (const option of Object.values(element.options ?? {})) shapeOf(option.value, shape);
    }
  }
  return shape;
}

/** How an argument is used: a select or plural decides the text; otherwise its value is shown. */
function mainKind(kinds: Set<Kind>): Kind {
  for (const kind of ["select", "plural", "tag", "date", "number"] as const) if (kinds.has(kind)) return kind;
  return "plain";
}

function sampleValues(shape: Shape, count: number, choice: number): Record<string, unknown> {
  const values: Record<string, unknown> = {};
  for (const [name, kinds] of shape.kinds) {
    const kind = mainKind(kinds);
    if (kind === "plural" || kind === "number") values[name] = count;
    else if (kind === "date") values[name] = new Date(0);
    else if (kind === "tag") values[name] = (chunks: unknown[]) => chunks.join("");
    else if (kind === "select") {
      const keys = shape.selects.get(name) ?? ["other"];
      values[name] = keys[choice % keys.length];
    } else values[name] = "Sample";
  }
  return values;
}

/** What is wrong with a translated text of an English one in a locale; empty when it is sound. */
function textProblems(english: string, text: string, locale: string): string[] {
  if (typeof text !== "string" || text.trim() === "") return ["is empty"];
  let shape: Shape;
  try {
    shape = shapeOf(new IntlMessageFormat(text, locale).getAst() as Element[]);
  } catch (error) {
    return [`does not parse: ${(error as Error).message}`];
  }
  const reference = shapeOf(new IntlMessageFormat(english, "en").getAst() as Element[]);
  const problems: string[] = [];
  const categories = new Intl.PluralRules(locale).resolvedOptions().pluralCategories as string[];
  const ordinalCategories = new Intl.PluralRules(locale, { type: "ordinal" }).resolvedOptions().pluralCategories as string[];
  for (const name of reference.kinds.keys()) if (!shape.kinds.has(name)) problems.push(`lacks the argument {${name}}`);
  for (const name of shape.kinds.keys()) if (!reference.kinds.has(name)) problems.push(`names {${name}}, which the English text does not`);
  for (const [name, kinds] of shape.kinds) {
    const theirs = reference.kinds.get(name);
    if (!theirs) continue;
    const want = mainKind(theirs);
    const have = mainKind(kinds);
    // A language with a single plural form may show the count as it is.
    const singleForm = want === "plural" && (have === "plain" || have === "number") && categories.length === 1;
    if (want !== have && !singleForm) problems.push(`uses {${name}} as ${have}, the English text as ${want}`);
  }
  for (const plural of shape.plurals) {
    const allowed = plural.ordinal ? ordinalCategories : categories;
    const wrong = plural.keys.filter((key) => !allowed.includes(key) && !/^=\d+$/.test(key));
    if (wrong.length) problems.push(`plural of {${plural.name}} has ${wrong.join(", ")}, not categories of ${locale} (${allowed.join(", ")})`);
  }
  for (const [name, keys] of shape.selects) {
    const theirs = reference.selects.get(name);
    if (theirs && [...keys].sort().join() !== [...theirs].sort().join()) problems.push(`select of {${name}} has ${keys.join(", ")}, the English one ${theirs.join(", ")}`);
  }
  if (problems.length) return problems;
  const format = new IntlMessageFormat(text, locale);
  for (const count of [0, 1, 2, 5, 21, 1000]) {
    for (let choice = 0; choice < Math.max(1, ...[...reference.selects.values()].map((keys) => keys.length)); choice++) {
      try {
        const out = format.format(sampleValues(reference, count, choice) as never);
        if (typeof out !== "string" || out.trim() === "") return [`formats to nothing for ${count}`];
      } catch (error) {
        return [`does not format: ${(error as Error).message}`];
      }
    }
  }
  // Shown without values, a text must read as written: no quoting or escapes the formatter would remove.
  if (reference.kinds.size === 0 && format.format() !== text) problems.push(`reads "${format.format() as string}" when formatted, not as written`);
  return problems;
}

describe("the translated catalogues", () => {
  it("place every English id in one area", () => {
    const placed = Object.values(EXPECTED).flat();
    expect(new Set(placed).size).toBe(placed.length);
    expect([...placed].sort()).toEqual(Object.keys(en).sort());
  });

  describe.each(TRANSLATED)("%s", (locale: Locale) => {
    it("holds exactly the English ids, area by area", () => {
      expect(idProblems(locale, CATALOGUE_AREAS[locale])).toEqual([]);
    });

    it("has texts that format with the English arguments", () => {
      const catalogue = catalogueFor(locale);
      expect(catalogue).not.toBe(en);
      const problems = Object.entries(catalogue).flatMap(([id, text]) =>
        en[id] === undefined ? [] : textProblems(en[id], text, locale).map((problem) => `${locale} ${id}: ${problem}`),
      );
      expect(problems).toEqual([]);
    });

    it("is what the lookup shows in its locale", () => {
      const intl = createIntl({ languages: [locale] });
      expect(intl.locale).toBe(locale);
      expect(intl.formatText({ id: "tone", defaultMessage: "Tone" })).toBe("Tone");
      expect(intl.formatText({ id: "theme", defaultMessage: "Theme" })).toBe("Theme");
    });
  });

  it.each([
    ["de", "settings", "Einstellungen"],
    ["zh-CN", "settings", "设置"],
    ["ko", "settings", "설정"],
    ["de", "cancel", "Abbrechen"],
  ])("%s shows %s as %s", (locale, id, text) => {
    expect(catalogueFor(locale)[id]).toBe(text);
  });
});

describe("the catalogue check", () => {
  it("lists, per area, the ids a locale lacks and the ones English has not", () => {
    const expected = { home: ["welcome_back", "view_all"], common: ["cancel"] };
    expect(idProblems("de", { home: { welcome_back: "Willkommen", planted: "x" }, extra: {} }, expected)).toEqual([
      "de/home.ts: missing view_all; extra planted",
      "de/common.ts: no module; missing cancel",
    ]);
    expect(idProblems("de", { home: { welcome_back: "", view_all: "" }, common: { cancel: "" }, extra: { x: "y" } }, expected)).toEqual([
      "de/extra.ts: extra x",
    ]);
    expect(idProblems("it", undefined, expected)[0]).toContain("src/i18n/catalogues/it/");
  });

  const plural = "{count} {count, plural, one {transcription} other {transcriptions}}";
  it.each([
    ["an empty text", "Save", "  ", "de", "is empty"],
    ["a text that does not parse", "Active receiver: {name}", "Aktiver Empfänger: {name", "de", "does not parse"],
    ["a missing argument", "Active receiver: {name}", "Aktiver Empfänger", "de", "lacks the argument {name}"],
    ["a renamed argument", "Active receiver: {name}", "Aktiver Empfänger: {Name}", "de", "names {Name}"],
    ["a plural shown as a bare number", plural, "{count} Transkriptionen", "de", "uses {count} as plain, the English text as plural"],
    ["a category the locale lacks", plural, "{count, plural, one {# Transkription} few {# x} other {# Transkriptionen}}", "de", "has few"],
    ["Korean's one", plural, "{count, plural, one {기록 하나} other {기록 #개}}", "ko", "has one"],
    ["a quoted argument", "Active receiver: {name}", "Récepteur actif : '{name}'", "fr", "lacks the argument {name}"],
    ["an escape the formatter removes", "Save", "Enregistrer l''entrée", "fr", "when formatted"],
  ])("fails on %s", (_case, english, text, locale, expected) => {
    const found = textProblems(english, text, locale);
    expect(found.some((problem) => problem.includes(expected)), found.join("\n")).toBe(true);
  });

  it.each([
    ["a plural with its own number", plural, "{count, plural, one {# Transkription} other {# Transkriptionen}}", "de"],
    ["a plural with the count beside it", plural, "{count} {count, plural, one {transcription} other {transcriptions}}", "fr"],
    ["an exact number and French many", plural, "{count, plural, =0 {aucune transcription} one {# transcription} many {# de transcriptions} other {# transcriptions}}", "fr"],
    ["a count without a selector where there is one form", plural, "{count}개의 기록", "ko"],
    ["Korean's exact one", plural, "{count, plural, =1 {기록 하나} other {기록 #개}}", "ko"],
    ["an apostrophe in a word", "Save", "Enregistrer l'entrée", "fr"],
    ["an argument moved", "Active receiver: {name}", "{name} empfängt", "de"],
  ])("passes %s", (_case, english, text, locale) => {
    expect(textProblems(english, text, locale)).toEqual([]);
  });
});
