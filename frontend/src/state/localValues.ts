// Plain local-storage values of the front end (besides the persisted store), mirrored in the store's
// localStorageCache. Storage failures never reach the caller.
import { updateState } from "./store";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch (error) {
    console.error("Unable to access localStorage:", error);
    return null;
  }
}

export function writeLocalValue(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.error(`Unable to set localStorage key "${key}":`, error);
  }
  updateState((state) => {
    state.localStorageCache[key] = value;
  });
}

export function removeLocalValue(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch (error) {
    console.error(`Unable to remove localStorage key "${key}":`, error);
  }
  updateState((state) => {
    delete state.localStorageCache[key];
  });
}

/** True only when the key holds the JSON value true. */
export function readLocalFlag(key: string): boolean {
  try {
    const raw = storage()?.getItem(key);
    return raw != null && JSON.parse(raw) === true;
  } catch {
    return false;
  }
}

/** Whether the key is present at all. */
export function hasLocalValue(key: string): boolean {
  try {
    return storage()?.getItem(key) != null;
  } catch {
    return false;
  }
}
