// European Portuguese texts of src/i18n/texts/assistant.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "Nova conversa",
  "paste_text": "Colar texto",
  "read_screen_context": "Ler o contexto do ecrã",
  "end_conversation": "Terminar conversa",
  "run_terminal_command": "Executar comando no terminal",
};
