// Korean texts of the overlays area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "이전 톤",
  "next_tone": "다음 톤",
  "you_can_also_tap": "또는 키 누르기",
  "click_to_dictate": "클릭하여 받아쓰기",
  "type_instead": "직접 입력",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "\"{toneName}\"은(는) 유일하게 활성화된 톤입니다. Tone 페이지에서 톤을 더 추가하세요.",
};
