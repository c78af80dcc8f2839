// Texts of the header's theme switcher. Its caption "Theme" is in no catalogue (UNCATALOGUED_IDS).
export const TEXTS: readonly string[] = [
  "Signal",
  "Ember",
  "Signal — violet on blue-black. Applies to the dictation pill too.",
  "Ember — burnt orange on warm charcoal. Applies to the dictation pill too.",
];
