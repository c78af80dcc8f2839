// View-scoped event subscription: listens while the view is on screen, with the view's latest handler; a
// handler's failure becomes an error notice. It sits above the bridge, whose events it listens to.
import { useEffect, useRef } from "react";
import { listenEvent, type Unlisten } from "../bridge/ipc";
import { getLogger } from "../bridge/logger";
import { showErrorSnackbar } from "./notices";

export function useEventSubscription<P = unknown>(event: string, handler: (payload: P) => unknown): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;

  useEffect(() => {
    let unlisten: Unlisten | null = null;
    let gone = false;
    listenEvent<P>(event, (payload) => {
      // The handler may be synchronous or not; either way its failure becomes a snackbar and nothing more.
      Promise.resolve()
        .then(() => handlerRef.current(payload))
        .catch((error: unknown) => showErrorSnackbar(error));
    }).then(
      (stop) => {
        // The view went away before the shell confirmed the listener: remove it as soon as it exists.
        if (gone) stop();
        else unlisten = stop;
      },
      (error: unknown) => getLogger().error(`Failed to listen for ${event}:`, error),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
