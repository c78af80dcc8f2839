// The dialogs of this feature, for the main window's dialog host: each is open while its settings flag is set.
import { DictationLanguageDialog } from "./DictationLanguageDialog";
import { MicrophoneDialog } from "./MicrophoneDialog";
import { ShortcutsDialog } from "./ShortcutsDialog";

export function ShortcutsDialogs() {
  return (
    <>
      <MicrophoneDialog />
      <ShortcutsDialog />
      <DictationLanguageDialog />
    </>
  );
}
