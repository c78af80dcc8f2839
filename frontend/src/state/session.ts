// Who is using the application: nobody signs in to a hosted account here, so it is always the local user.
import { LOCAL_USER_ID, type ClientState } from "./clientState";
import { getState, updateState } from "./store";

export function currentUserIdOf(state: ClientState): string {
  return state.auth?.uid ?? LOCAL_USER_ID;
}

export function currentUserId(): string {
  return currentUserIdOf(getState());
}

/** Who is signed in changed; the user's data is to be loaded again before the views show. */
export function setAuth(auth: { uid: string } | null): void {
  updateState((state) => {
    state.auth = auth;
    state.initialized = false;
  });
}

/** The user's data is in: the views may show. */
export function markInitialized(): void {
  updateState((state) => {
    state.initialized = true;
  });
}
