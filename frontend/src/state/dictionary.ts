// Store changes of the vocabulary: the terms by id and the page's order of them (newest first).
import type { Term } from "../types/records";
import type { LoadStatus } from "./clientState";
import { updateState } from "./store";

/** Merges the listed terms and makes their order the page's. */
export function putLoadedTerms(terms: readonly Term[], ids: readonly string[]): void {
  updateState((state) => {
    for (const term of terms) state.termById[term.id] = term;
    state.dictionary.termIds = [...ids];
    state.dictionary.status = "success";
  });
}

export function setDictionaryStatus(status: LoadStatus): void {
  updateState((state) => {
    state.dictionary.status = status;
  });
}

/** Puts a term in the store (replacing one of the same id); a new one goes to the head of the order. */
export function putTerm(term: Term): void {
  updateState((state) => {
    state.termById[term.id] = term;
    if (!state.dictionary.termIds.includes(term.id)) state.dictionary.termIds.unshift(term.id);
  });
}

export function forgetTerm(id: string): void {
  updateState((state) => {
    delete state.termById[id];
    state.dictionary.termIds = state.dictionary.termIds.filter((x) => x !== id);
  });
}

/** Puts a term back with the order it had before it left. */
export function restoreTerm(term: Term, ids: readonly string[]): void {
  updateState((state) => {
    state.termById[term.id] = term;
    state.dictionary.termIds = [...ids];
  });
}
