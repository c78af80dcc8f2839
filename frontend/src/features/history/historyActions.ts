// What the history page does with the stored dictations: the pages of the list, and the actions of a row
// (copy, paste into the focused field, delete, send to the paired receiver, export). Every failure is shown
// in the main window's snackbar with the command's text.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import {
  appendTranscriptionPage,
  putBackTranscription,
  putTranscriptionPage,
  resetHistoryList,
  setHistoryStatus,
  setLoadingMore,
  takeOutTranscription,
} from "../../state/history";
import { showErrorSnackbar, showSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { ClientState } from "../../state/clientState";
import type { PairedRemoteDevice } from "../../types/records";

const log = getLogger();

/** One page of the history list: the first load and every "Show more". */
export const HISTORY_PAGE_SIZE = 50;
/** The pause between giving the focus back and pasting, so the field has it again. */
export const PASTE_FOCUS_PAUSE_MS = 150;

/** The first page and the count, asked for together. */
export async function loadHistory(): Promise<void> {
  setHistoryStatus("loading");
  const repo = getTranscriptionRepository();
  try {
    const [records, count] = await Promise.all([repo.listTranscriptions({ limit: HISTORY_PAGE_SIZE, offset: 0 }), repo.countTranscriptions()]);
    putTranscriptionPage(records, { hasMore: records.length === HISTORY_PAGE_SIZE, totalCount: count });
    log.info(`History loaded ${records.length} of ${count} transcriptions`);
  } catch (error) {
    log.error("Failed to load transcriptions", error);
    setHistoryStatus("error");
    showErrorSnackbar(error);
  }
}

/** The next page after the rows listed; nothing while one is loading or when there is no more. */
export async function loadMoreHistory(): Promise<void> {
  const { hasMore, loadingMore, transcriptionIds } = getState().transcriptions;
  if (!hasMore || loadingMore || !setLoadingMore(true)) return;
  try {
    const records = await getTranscriptionRepository().listTranscriptions({ limit: HISTORY_PAGE_SIZE, offset: transcriptionIds.length });
    appendTranscriptionPage(records, records.length === HISTORY_PAGE_SIZE);
  } catch (error) {
    log.error("Failed to load more transcriptions", error);
    showErrorSnackbar(error);
  } finally {
    setLoadingMore(false);
  }
}

export function leaveHistory(): void {
  resetHistoryList();
}

export async function copyTranscript(text: string | null | undefined): Promise<void> {
  try {
    await navigator.clipboard.writeText(text ?? "");
    showSnackbar("Copied successfully", { mode: "success" });
  } catch (error) {
    log.error("Failed to copy transcript", error);
    showErrorSnackbar(error);
  }
}

export async function pasteTranscript(text: string | null | undefined): Promise<void> {
  if (!text) return;
  try {
    await invokeCommand("restore_overlay_focus", {});
    await new Promise((resolve) => setTimeout(resolve, PASTE_FOCUS_PAUSE_MS));
    await invokeCommand("paste", { text, keybind: null });
  } catch (error) {
    log.error("Failed to paste transcript", error);
    showErrorSnackbar(error);
  }
}

/**
 * Takes the row off the page at once, then deletes it. A failed delete puts the row and the count back:
 * the row is still stored, and the page keeps showing what is stored.
 */
export async function deleteTranscription(id: string): Promise<void> {
  const removed = takeOutTranscription(id);
  try {
    await getTranscriptionRepository().deleteTranscription(id);
    showSnackbar("Delete successful", { mode: "success" });
  } catch (error) {
    log.error("Failed to delete transcription", error);
    putBackTranscription(removed);
    showErrorSnackbar(error);
  }
}

/** The paired receiver chosen as the remote target, when it is still paired. */
export function selectedReceiver(state: ClientState): PairedRemoteDevice | null {
  const id = state.userPrefs?.remoteTargetDeviceId;
  return (id && state.pairedRemoteDeviceById[id]) || null;
}

export async function sendTranscript(text: string | null | undefined): Promise<void> {
  const receiver = selectedReceiver(getState());
  if (!receiver) {
    showErrorSnackbar("Select a paired receiver first.");
    return;
  }
  const trimmed = (text ?? "").trim();
  if (!trimmed) {
    showErrorSnackbar("There is no text to send.");
    return;
  }
  try {
    await invokeCommand("remote_sender_deliver_final_text", { args: { targetDeviceId: receiver.id, text: trimmed, mode: "dictation" } });
    showSnackbar(`Sent to ${receiver.name}.`, { mode: "success" });
  } catch (error) {
    log.error("Failed to send transcript", error);
    showErrorSnackbar(error);
  }
}

export async function exportTranscription(id: string): Promise<void> {
  try {
    const saved = await getTranscriptionRepository().exportTranscription(id);
    if (saved) showSnackbar("Export saved successfully", { mode: "success" });
  } catch (error) {
    log.error("Failed to export transcription", error);
    showErrorSnackbar(error);
  }
}

/** The recording of a row for its player. */
export function loadRecording(id: string) {
  return getTranscriptionRepository().loadTranscriptionAudio(id);
}
