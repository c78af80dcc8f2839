// The history's two dialogs, mounted once for the main window and opened through the store.
import { RetranscribeDialog } from "./RetranscribeDialog";
import { TranscriptionDetailsDialog } from "./TranscriptionDetailsDialog";

export function HistoryDialogs() {
  return (
    <>
      <TranscriptionDetailsDialog />
      <RetranscribeDialog />
    </>
  );
}
