// Korean texts of the theme area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "signal": "Signal",
  "ember": "Ember",
  "signal_violet_on_blue_black_applies_to_the_dictation_pill_to": "Signal — 청흑색 바탕에 보라색. 받아쓰기 표시줄에도 적용됩니다.",
  "ember_burnt_orange_on_warm_charcoal_applies_to_the_dictation": "Ember — 따뜻한 숯색 바탕에 번트 오렌지. 받아쓰기 표시줄에도 적용됩니다.",
};
