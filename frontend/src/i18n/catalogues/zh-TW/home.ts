// Traditional Chinese (Taiwan) texts of the home area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "歡迎回來，{name}",
  "welcome_back": "歡迎回來",
  "press_your_hotkey_to_dictate_anywhere": "按下快速鍵，隨處聽寫",
  "words_this_month": "本月字數",
  "words_total": "總字數",
  "day_streak": "連續天數",
  "wpm_wpm": "{wpm} 字/分",
  "multiplier_x_faster_than_typing": "比打字快 {multiplier} 倍",
  "average_words_per_minute_across_your_last_count_count_plural": "最近 {count} 次聽寫的平均每分鐘字數，並與打字速度中位數每分鐘 40 字相比。",
  "recent_transcriptions": "最近的轉錄",
  "view_all": "檢視全部",
  "no_transcriptions_yet": "還沒有任何轉錄。",
};
