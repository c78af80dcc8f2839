// The window's client store: one immutable ClientState, changed only through updateState, read through
// selectors compared by deep equality. The slices `local` and `colorTheme` persist in local storage.
//
// Only the main window writes the persisted form. The overlays restore it when they load and then hold a
// copy that the main window never refreshes; were they to write it back, a stale copy could replace what
// the main window had just saved.
import { useRef, useSyncExternalStore } from "react";
import { produce, type Draft } from "immer";
import { createStore, type StoreApi } from "zustand/vanilla";
import { createDefaultState, type ClientState } from "./clientState";
import { deepEqual } from "../utils/deepEqual";

export const LOCAL_STATE_KEY = "qorda-local-state";
const PERSIST_VERSION = 0;

export interface ClientStoreOptions {
  /** Whether this window writes the persisted form after each update (the main window only). */
  persist: boolean;
}

function openStorage(): Storage | null {
  try {
    const storage = window.localStorage;
    return storage ?? null;
  } catch {
    return null;
  }
}

/** The defaults with the persisted slices of "qorda-local-state" laid over them. */
export function restoreState(storage: Storage | null): ClientState {
  const state = createDefaultState();
  if (!storage) return state;
  let raw: string | null;
  try {
    raw = storage.getItem(LOCAL_STATE_KEY);
  } catch {
    return state;
  }
  if (raw === null) return state;
  let stored: unknown;
  try {
    stored = JSON.parse(raw);
  } catch {
    return state;
  }
  if (typeof stored !== "object" || stored === null) return state;
  const { version, state: slices } = stored as { version?: unknown; state?: unknown };
  if (typeof version === "number" && version !== PERSIST_VERSION) {
    console.error("State loaded from storage couldn't be migrated since no migrate function was provided");
    return state;
  }
  if (typeof slices !== "object" || slices === null) return state;
  const { local, colorTheme } = slices as Partial<ClientState>;
  // One level deep: a stored `local` replaces the default record whole.
  if (local !== undefined) state.local = local;
  if (colorTheme !== undefined) state.colorTheme = colorTheme;
  return state;
}

export function persistedForm(state: ClientState): string {
  return JSON.stringify({ state: { local: state.local, colorTheme: state.colorTheme }, version: PERSIST_VERSION });
}

/** The writable form of the state that a mutation given to updateState receives. */
export type StateDraft = Draft<ClientState>;

export interface ClientStore {
  api: StoreApi<ClientState>;
  getState(): ClientState;
  updateState(mutation: (draft: Draft<ClientState>) => void): void;
}

export function createClientStore(options: ClientStoreOptions): ClientStore {
  const storage = openStorage();
  const api = createStore<ClientState>()(() => restoreState(storage));
  const persist = (state: ClientState) => {
    if (!options.persist) return;
    if (!storage) {
      console.warn(`Unable to persist "${LOCAL_STATE_KEY}": local storage is unavailable`);
      return;
    }
    try {
      storage.setItem(LOCAL_STATE_KEY, persistedForm(state));
    } catch (error) {
      console.warn(`Unable to persist "${LOCAL_STATE_KEY}":`, error);
    }
  };
  return {
    api,
    getState: () => api.getState(),
    updateState(mutation) {
      // Subscribers hear of a new state at once (none when the mutation changed nothing); then it is saved.
      api.setState(produce(api.getState(), mutation), true);
      persist(api.getState());
    },
  };
}

let current: ClientStore | null = null;

/** Creates this window's store; called once by the entry before the first view is drawn. */
export function initClientStore(options: ClientStoreOptions): ClientStore {
  current = createClientStore(options);
  return current;
}

function store(): ClientStore {
  // Tests and tools that never ran the entry get a store that does not persist.
  if (!current) current = createClientStore({ persist: false });
  return current;
}

export function getState(): ClientState {
  return store().getState();
}

export function updateState(mutation: (draft: Draft<ClientState>) => void): void {
  store().updateState(mutation);
}

/** Subscribes the view to the selected value; it redraws only when that value changes by deep comparison. */
export function useClientState<T>(selector: (state: ClientState) => T): T {
  const selectorRef = useRef(selector);
  selectorRef.current = selector;
  const last = useRef<{ value: T } | null>(null);
  const api = store().api;
  const snapshot = () => {
    const next = selectorRef.current(api.getState());
    if (last.current && deepEqual(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(api.subscribe, snapshot, snapshot);
}

/** Calls the listener after every change of the state; the answer unsubscribes. */
export function subscribeState(listener: (state: ClientState, previous: ClientState) => void): () => void {
  return store().api.subscribe(listener);
}
