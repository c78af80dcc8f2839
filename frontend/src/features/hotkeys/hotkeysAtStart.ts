// The main window's hotkey at start. As soon as the window's script runs, before its view has loaded, the
// stored hotkeys' combinations go to the back end and the key listener starts (with the "listener" strategy
// and the accessibility permission granted, as always): the view's loading, its first drawing and the
// start-up's loads in turn (user, preferences, then the hotkeys) would otherwise all come first. The
// start-up's own loads then run as before: they read and store the records, push the combinations again as
// the loaded user, preferences and policy have them, and report their failures; the listener, already
// started, is not started twice (one key-listener control per window). Nothing is written here and no
// failure is shown: what fails here, the start-up's loads meet and report.
import { invokeCommand } from "../../bridge/ipc";
import { getHotkeyRepository } from "../../repos/recordRepositories";
import { getUserRepository } from "../../repos/userRepository";
import { putBackendAbilities, putPermissions } from "../../state/background";
import type { ClientState } from "../../state/clientState";
import { currentUserIdOf } from "../../state/session";
import { getState } from "../../state/store";
import { newDefaultLocalUser } from "../user/userActions";
import { syncHotkeyCombos } from "./hotkeys";
import { startKeyListenerControl } from "./keyListenerControl";

const nullOnFailure = <T>(answer: Promise<T>): Promise<T | null> => answer.catch(() => null);

/** Arms the hotkey; answers the hold on the window's key-listener control, or null when nothing was armed. */
export async function armHotkeysAtStart(): Promise<(() => void) | null> {
  const [strategy, microphone, accessibility, user, hotkeys] = await Promise.all([
    nullOnFailure(invokeCommand("get_hotkey_strategy")),
    nullOnFailure(invokeCommand("check_microphone_permission")),
    nullOnFailure(invokeCommand("check_accessibility_permission")),
    nullOnFailure(getUserRepository().getMyUser()),
    nullOnFailure(getHotkeyRepository().listHotkeys()),
  ]);
  if (strategy === null || hotkeys === null) return null;
  // The permissions first: the control must not see the strategy without them and stop the listener.
  putPermissions(microphone, accessibility);
  putBackendAbilities({ hotkeyStrategy: strategy });
  // Which combinations are live depends on the user (onboarded, styling mode): the stored one, or the
  // default user that the start-up's refresh will store for a new installation.
  const state = getState();
  const userId = currentUserIdOf(state);
  const pushed: ClientState = {
    ...state,
    userById: { ...state.userById, [userId]: user ?? newDefaultLocalUser() },
    hotkeyById: Object.fromEntries(hotkeys.map((hotkey) => [hotkey.id, hotkey])),
  };
  // The start need not wait for the push's answer: the back end keeps combinations that come before the
  // listener's start for the child it starts, and sends those that come after to the running child.
  const pushing = syncHotkeyCombos(pushed);
  const release = startKeyListenerControl();
  await pushing;
  return release;
}
