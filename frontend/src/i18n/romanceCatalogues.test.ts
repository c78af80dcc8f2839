// The Portuguese and Italian catalogues as a window whose system languages name them sees them: Portugal and
// Brazil apart, the texts that must stay English kept, and the counted texts reading right for one and for none.
import { describe, expect, it } from "vitest";
import { createIntl } from "./locale";
import { defineMessage } from "./messageId";

const textIn = (tag: string, english: string, values?: Record<string, unknown>) =>
  createIntl({ languages: [tag] }).formatText(defineMessage(english), values as never);

const AVERAGE =
  "Average words per minute across your last {count} {count, plural, one {dictation} other {dictations}}. Compared against a median typing speed of 40 WPM.";

describe("the Portuguese and Italian catalogues", () => {
  it.each([
    ["pt-PT", "Settings", "Definições"],
    ["pt-PT", "Save", "Guardar"],
    ["pt-BR", "Settings", "Configurações"],
    ["pt-BR", "Save", "Salvar"],
    ["it-IT", "Settings", "Impostazioni"],
    ["it-IT", "Cancel", "Annulla"],
    ["pt-PT", "Tone", "Tone"],
    ["pt-BR", "Tone", "Tone"],
    ["it-IT", "Tone", "Tone"],
  ])("%s shows %s as %s", (tag, english, expected) => {
    expect(textIn(tag, english)).toBe(expected);
  });

  // The clear-data dialog accepts only its English phrase "clear", so its hint must name that phrase.
  it.each(["pt-PT", "pt-BR", "it-IT"])("%s hints the confirmation phrase the clear dialog accepts", (tag) => {
    expect(textIn(tag, "clear")).toBe("clear");
  });

  // Intl gives 0 the "one" form in Portuguese, so the Portuguese texts pick out exactly one.
  const COUNT = "{count} {count, plural, one {transcription} other {transcriptions}}";
  it.each([
    ["pt-BR", AVERAGE, 1, "no seu último ditado."],
    ["pt-BR", AVERAGE, 0, "nos seus últimos 0 ditados."],
    ["pt-PT", AVERAGE, 1, "no seu último ditado."],
    ["pt-PT", AVERAGE, 0, "nos seus últimos 0 ditados."],
    ["pt-PT", COUNT, 0, "0 transcrições"],
    ["pt-BR", COUNT, 1, "1 transcrição"],
    ["it-IT", AVERAGE, 1, "nell'ultima dettatura."],
    ["it-IT", AVERAGE, 3, "nelle ultime 3 dettature."],
    ["it-IT", COUNT, 0, "0 trascrizioni"],
  ])("%s words %j for %i", (tag, english, count, expected) => {
    expect(textIn(tag, english, { count })).toContain(expected);
  });
});
