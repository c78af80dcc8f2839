// Simplified Chinese texts of the overlays area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "上一个语气",
  "next_tone": "下一个语气",
  "you_can_also_tap": "也可以按",
  "click_to_dictate": "点击开始听写",
  "type_instead": "改为打字",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "“{toneName}”是你唯一启用的语气。可在 Tone 页面添加更多语气。",
};
