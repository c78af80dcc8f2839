// Who is using the application: nobody signs in to a hosted account here, so it is always the local user.
import { LOCAL_USER_ID, type ClientState } from "./clientState";
import { getState } from "./store";

export function currentUserIdOf(state: ClientState): string {
  return state.auth?.uid ?? LOCAL_USER_ID;
}

export function currentUserId(): string {
  return currentUserIdOf(getState());
}
