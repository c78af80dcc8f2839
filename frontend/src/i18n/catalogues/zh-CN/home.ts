// Simplified Chinese texts of the home area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "欢迎回来，{name}",
  "welcome_back": "欢迎回来",
  "press_your_hotkey_to_dictate_anywhere": "按下快捷键，随处听写",
  "words_this_month": "本月字数",
  "words_total": "总字数",
  "day_streak": "连续天数",
  "wpm_wpm": "{wpm} 字/分",
  "multiplier_x_faster_than_typing": "比打字快 {multiplier} 倍",
  "average_words_per_minute_across_your_last_count_count_plural": "最近 {count} 次听写的平均每分钟字数，并与打字速度中位数（每分钟 40 字）相比。",
  "recent_transcriptions": "最近的转录",
  "view_all": "查看全部",
  "no_transcriptions_yet": "还没有转录。",
};
