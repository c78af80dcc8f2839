// The tones page's dialogs, drawn once for the whole main window: other views open the editor too.
import { ToneEditorDialog } from "./ToneEditorDialog";
import { TonePromptDialog } from "./TonePromptDialog";

export function TonesDialogs() {
  return (
    <>
      <ToneEditorDialog />
      <TonePromptDialog />
    </>
  );
}
