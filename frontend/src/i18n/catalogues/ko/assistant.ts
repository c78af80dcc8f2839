// Korean texts of the assistant area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "새 대화",
  "paste_text": "텍스트 붙여넣기",
  "read_screen_context": "화면 컨텍스트 읽기",
  "end_conversation": "대화 종료",
  "run_terminal_command": "터미널 명령 실행",
};
