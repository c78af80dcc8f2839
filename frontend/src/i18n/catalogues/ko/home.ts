// Korean texts of the home area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "{name}님, 다시 오신 것을 환영합니다",
  "welcome_back": "다시 오신 것을 환영합니다",
  "press_your_hotkey_to_dictate_anywhere": "단축키를 눌러 어디서나 받아쓰기하세요",
  "words_this_month": "이번 달 단어 수",
  "words_total": "전체 단어 수",
  "day_streak": "연속 사용일",
  "wpm_wpm": "{wpm} WPM",
  "multiplier_x_faster_than_typing": "타자보다 {multiplier}배 빠름",
  "average_words_per_minute_across_your_last_count_count_plural": "최근 {count}회 받아쓰기의 분당 평균 단어 수입니다. 타자 속도 중앙값인 분당 40단어와 비교합니다.",
  "recent_transcriptions": "최근 기록",
  "view_all": "모두 보기",
  "no_transcriptions_yet": "아직 기록이 없습니다.",
};
