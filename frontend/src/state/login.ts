// Store changes of the sign-in page.
import { defaultLoginState, type ClientState, type LoginMode, type LoginStatus } from "./clientState";
import { updateState } from "./store";

type LoginSlice = ClientState["login"];

export function setLoginField(field: "email" | "password" | "confirmPassword", value: string): void {
  updateState((state) => {
    state.login[field] = value;
  });
}

/** A new mode starts clean: idle, no error, no registration attempt. */
export function setLoginMode(mode: LoginMode): void {
  updateState((state) => {
    state.login.mode = mode;
    state.login.status = "idle";
    state.login.hasSubmittedRegistration = false;
    state.login.errorMessage = "";
  });
}

export function setLoginStatus(status: LoginStatus, errorMessage?: string): void {
  updateState((state) => {
    state.login.status = status;
    if (errorMessage !== undefined) state.login.errorMessage = errorMessage;
  });
}

export function markRegistrationSubmitted(): void {
  updateState((state) => {
    state.login.hasSubmittedRegistration = true;
  });
}

export function resetLogin(): void {
  updateState((state) => {
    state.login = defaultLoginState() satisfies LoginSlice;
  });
}
