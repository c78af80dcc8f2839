// Simplified Chinese texts of the assistant area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "新对话",
  "paste_text": "粘贴文本",
  "read_screen_context": "读取屏幕上下文",
  "end_conversation": "结束对话",
  "run_terminal_command": "运行终端命令",
};
