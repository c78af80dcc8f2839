// Store changes of the history list: a stored or pending transcription put first, the pages of the list,
// a row taken out and put back, and the flags of the history's two dialogs.
import type { Transcription } from "../types/records";
import { createDefaultState } from "./clientState";
import { getState, updateState } from "./store";

export function putTranscriptionFirst(transcription: Transcription): void {
  updateState((state) => {
    state.transcriptionById[transcription.id] = transcription;
    const ids = state.transcriptions.transcriptionIds.filter((id) => id !== transcription.id);
    state.transcriptions.transcriptionIds = [transcription.id, ...ids];
  });
}

/** The first page of a list: its records merged, the ids exactly these; `hasMore` and the count when known. */
export function putTranscriptionPage(records: readonly Transcription[], page: { hasMore?: boolean; totalCount?: number } = {}): void {
  updateState((state) => {
    for (const record of records) state.transcriptionById[record.id] = record;
    state.transcriptions.transcriptionIds = [...new Set(records.map((r) => r.id))];
    if (page.hasMore !== undefined) state.transcriptions.hasMore = page.hasMore;
    if (page.totalCount !== undefined) state.transcriptions.totalCount = page.totalCount;
    state.transcriptions.status = "success";
  });
}

/** A further page: its records merged, each id not yet listed appended in order. */
export function appendTranscriptionPage(records: readonly Transcription[], hasMore: boolean): void {
  updateState((state) => {
    const listed = new Set(state.transcriptions.transcriptionIds);
    for (const record of records) {
      state.transcriptionById[record.id] = record;
      if (!listed.has(record.id)) {
        listed.add(record.id);
        state.transcriptions.transcriptionIds.push(record.id);
      }
    }
    state.transcriptions.hasMore = hasMore;
  });
}

export function setHistoryStatus(status: "idle" | "loading" | "success" | "error"): void {
  updateState((state) => {
    state.transcriptions.status = status;
  });
}

/** Sets `loadingMore`; answers false (and changes nothing) when it was already set to that value. */
export function setLoadingMore(loading: boolean): boolean {
  let changed = false;
  updateState((state) => {
    if (state.transcriptions.loadingMore === loading) return;
    state.transcriptions.loadingMore = loading;
    changed = true;
  });
  return changed;
}

/** The list slice back to its defaults (the records stay in the map). */
export function resetHistoryList(): void {
  updateState((state) => {
    state.transcriptions = createDefaultState().transcriptions;
  });
}

/** Where a row stood before it was taken out, so a failed delete can put it back as it was. */
export interface RemovedRow {
  record: Transcription | undefined;
  index: number;
  counted: boolean;
}

/** Takes the row out of the list and the map, and the count down by one (never below 0). */
export function takeOutTranscription(id: string): RemovedRow {
  // Read from the settled state: a draft's objects are gone once the update ends.
  const before = getState();
  const removed: RemovedRow = {
    record: before.transcriptionById[id],
    index: before.transcriptions.transcriptionIds.indexOf(id),
    counted: before.transcriptions.totalCount > 0,
  };
  updateState((state) => {
    const list = state.transcriptions;
    delete state.transcriptionById[id];
    list.transcriptionIds = list.transcriptionIds.filter((other) => other !== id);
    if (removed.counted) list.totalCount -= 1;
  });
  return removed;
}

/** Puts a row taken out back at its place, and the count with it. */
export function putBackTranscription(removed: RemovedRow): void {
  const { record, index, counted } = removed;
  if (!record) return;
  updateState((state) => {
    const list = state.transcriptions;
    state.transcriptionById[record.id] = record;
    if (index >= 0 && !list.transcriptionIds.includes(record.id)) {
      list.transcriptionIds.splice(Math.min(index, list.transcriptionIds.length), 0, record.id);
    }
    if (counted) list.totalCount += 1;
  });
}

/** The stored form of a record replaces the one in the store. */
export function putTranscription(record: Transcription): void {
  updateState((state) => {
    state.transcriptionById[record.id] = record;
  });
}

export function setDetailsDialog(id: string | null): void {
  updateState((state) => {
    state.transcriptions.detailsDialogOpen = id !== null;
    if (id !== null) state.transcriptions.detailsDialogTranscriptionId = id;
  });
}

export function setRetranscribeDialog(id: string | null): void {
  updateState((state) => {
    state.transcriptions.retranscribeDialogOpen = id !== null;
    if (id !== null) state.transcriptions.retranscribeDialogTranscriptionId = id;
  });
}

export function setRetranscribing(id: string, running: boolean): void {
  updateState((state) => {
    const ids = state.transcriptions.retranscribingIds.filter((other) => other !== id);
    state.transcriptions.retranscribingIds = running ? [...ids, id] : ids;
  });
}
