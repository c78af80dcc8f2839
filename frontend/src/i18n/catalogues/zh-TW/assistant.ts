// Traditional Chinese (Taiwan) texts of the assistant area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "新對話",
  "paste_text": "貼上文字",
  "read_screen_context": "讀取螢幕內容",
  "end_conversation": "結束對話",
  "run_terminal_command": "執行終端機指令",
};
