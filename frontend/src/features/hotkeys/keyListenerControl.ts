// The window's one key-listener control: with the "listener" strategy, the keyboard listener follows the
// accessibility permission.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import type { ClientState } from "../../state/clientState";
import { getState, subscribeState } from "../../state/store";

let sharedControl: { stop: () => void; holders: number } | null = null;

/**
 * With the "listener" strategy, starts the keyboard listener while the accessibility permission is
 * "authorized" and stops it otherwise; runs never overlap, each waits for the one before. There is one
 * control in the window, whoever asks for it: the window's start (hotkeysAtStart.ts) and the background
 * controller share it, so the listener that the first one started is not started again by the second. The
 * returned function lets go of it; it stops once nobody holds it.
 */
export function startKeyListenerControl(): () => void {
  sharedControl ??= { stop: runKeyListenerControl(), holders: 0 };
  const control = sharedControl;
  control.holders += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    control.holders -= 1;
    if (control.holders > 0) return;
    control.stop();
    if (sharedControl === control) sharedControl = null;
  };
}

function runKeyListenerControl(): () => void {
  const log = getLogger();
  let chain: Promise<unknown> = Promise.resolve();
  let seen: { strategy: string | null; accessibility: unknown } | null = null;
  const react = (state: ClientState) => {
    const strategy = state.hotkeyStrategy;
    const accessibility = state.permissions.accessibility;
    if (seen && seen.strategy === strategy && seen.accessibility === accessibility) return;
    seen = { strategy, accessibility };
    if (strategy !== "listener") return;
    const authorized = accessibility?.state === "authorized";
    chain = chain.then(async () => {
      try {
        if (authorized) {
          log.info("Accessibility permission authorized, starting key listener");
          await invokeCommand("start_key_listener", {});
        } else {
          log.info("Accessibility permission not authorized, stopping key listener");
          await invokeCommand("stop_key_listener", {});
        }
      } catch (error) {
        log.error(`Unhandled rejection: ${String(error)}`);
      }
    });
  };
  react(getState());
  return subscribeState((state) => react(state));
}
