// Traditional Chinese (Taiwan) texts of the overlays area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "上一個語氣",
  "next_tone": "下一個語氣",
  "you_can_also_tap": "也可以按",
  "click_to_dictate": "點一下即可聽寫",
  "type_instead": "改用打字",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "「{toneName}」是您唯一啟用的語氣。請到 Tone 頁面新增更多語氣。",
};
