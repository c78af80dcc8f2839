// The vocabulary's terms: listed at start and when the page opens, and changed at once in the store, each
// change then confirmed by the back end; a failed command puts the store back as it was.
import { getLogger } from "../../bridge/logger";
import { getTermRepository } from "../../repos/recordRepositories";
import { forgetTerm, putLoadedTerms, putTerm, restoreTerm, setDictionaryStatus } from "../../state/dictionary";
import { writeLocalValue } from "../../state/localValues";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { Term } from "../../types/records";

const log = getLogger();

/** Spellings are the terms not flagged as replacements; a term without the flag counts as one. */
export const isReplacement = (term: Term) => term.isReplacement !== false;

const byNewest = (a: Term, b: Term) => Date.parse(b.createdAt) - Date.parse(a.createdAt);

export async function loadTerms(): Promise<void> {
  setDictionaryStatus("loading");
  try {
    const terms = await getTermRepository().listTerms();
    putLoadedTerms(terms, [...terms].sort(byNewest).map((t) => t.id));
  } catch (error) {
    log.error("Failed to load vocabulary", error);
    setDictionaryStatus("error");
    showErrorSnackbar(error);
    throw error;
  }
}

export async function createTerm(values: { sourceValue: string; destinationValue: string; isReplacement: boolean }): Promise<void> {
  const term: Term = { id: crypto.randomUUID(), createdAt: new Date().toISOString(), ...values };
  putTerm(term);
  try {
    putTerm(await getTermRepository().createTerm(term));
    writeLocalValue("qorda:checklist-dictionary", true);
  } catch (error) {
    log.error("Failed to create term", error);
    forgetTerm(term.id);
    showErrorSnackbar(error);
    throw error;
  }
}

/** Spellings one after the other, in the order given. */
export async function createSpellings(lines: readonly string[]): Promise<void> {
  for (const line of lines) {
    try {
      await createTerm({ sourceValue: line, destinationValue: "", isReplacement: false });
    } catch {
      // Shown and undone by createTerm; the other lines still go.
    }
  }
}

export async function updateTerm(term: Term): Promise<void> {
  const before = getState().termById[term.id];
  putTerm(term);
  try {
    putTerm(await getTermRepository().updateTerm(term));
  } catch (error) {
    log.error("Failed to update term", error);
    if (before) putTerm(before);
    showErrorSnackbar(error);
    throw error;
  }
}

export async function deleteTerm(id: string): Promise<void> {
  const term = getState().termById[id];
  const ids = getState().dictionary.termIds;
  forgetTerm(id);
  try {
    await getTermRepository().deleteTerm(id);
  } catch (error) {
    log.error("Failed to delete term", error);
    if (term) restoreTerm(term, ids);
    showErrorSnackbar(error);
    throw error;
  }
}
