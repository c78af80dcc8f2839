// Store states for the tests of the text rules and the prompts: a vocabulary in the store's order and a
// current user with a name.
import { createDefaultState, LOCAL_USER_ID, type ClientState } from "../../state/clientState";
import type { Term, User } from "../../types/records";

export interface TermSpec {
  source: string;
  destination?: string;
  replacement?: boolean;
}

export function termsOf(specs: readonly TermSpec[]): Term[] {
  return specs.map((s, i) => ({
    id: `term-${i}`,
    createdAt: new Date(0).toISOString(),
    sourceValue: s.source,
    destinationValue: s.destination ?? "",
    isReplacement: s.replacement ?? s.destination !== undefined,
  }));
}

export function stateWith(options: { terms?: readonly TermSpec[]; userName?: string } = {}): ClientState {
  const state = createDefaultState();
  for (const term of termsOf(options.terms ?? [])) {
    state.termById[term.id] = term;
    state.dictionary.termIds.push(term.id);
  }
  if (options.userName !== undefined) {
    state.userById[LOCAL_USER_ID] = { id: LOCAL_USER_ID, name: options.userName } as User;
  }
  return state;
}
