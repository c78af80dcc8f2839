// Brazilian Portuguese texts of src/i18n/texts/overlays.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "Tom anterior",
  "next_tone": "Próximo tom",
  "you_can_also_tap": "Ou pressione",
  "click_to_dictate": "Clique para ditar",
  "type_instead": "Digitar",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "\"{toneName}\" é seu único tom ativo. Adicione mais tons na página Tone.",
};
