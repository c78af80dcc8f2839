// The held keys when the back end cannot watch the keyboard ("bridge" strategy): the main window tracks
// the keys pressed while it has the focus and stores them, in the listener's names, as the held set.
import { useEffect } from "react";
import { setKeysHeld } from "../../state/hotkeys";
import { getState, useClientState } from "../../state/store";
import { deepEqual } from "../../utils/deepEqual";
import { listenerKeyName } from "./hotkeys";

/** Tracks the window's key-downs and key-ups into `keysHeld`; losing the focus empties the set. */
export function startBridgeKeyTracker(target: Window = window): () => void {
  const held = new Set<string>();
  const store = () => {
    const keys = [...held].sort();
    if (!deepEqual(getState().keysHeld, keys)) setKeysHeld(keys);
  };
  const down = (event: KeyboardEvent) => {
    if (!event.code) return;
    held.add(listenerKeyName(event.code));
    store();
  };
  const up = (event: KeyboardEvent) => {
    if (!event.code) return;
    held.delete(listenerKeyName(event.code));
    store();
  };
  const lost = () => {
    held.clear();
    store();
  };
  target.addEventListener("keydown", down, true);
  target.addEventListener("keyup", up, true);
  target.addEventListener("blur", lost);
  return () => {
    target.removeEventListener("keydown", down, true);
    target.removeEventListener("keyup", up, true);
    target.removeEventListener("blur", lost);
  };
}

/** Runs the tracker while the back end answered "bridge". */
export function useBridgeKeyTracker(): void {
  const bridge = useClientState((s) => s.hotkeyStrategy === "bridge");
  useEffect(() => (bridge ? startBridgeKeyTracker() : undefined), [bridge]);
}
