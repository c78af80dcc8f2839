// What the sign-in page does: each attempt goes to the hosted account client and ends either in "success"
// or back in "idle" with the page's error text.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { markRegistrationSubmitted, setLoginMode, setLoginStatus } from "../../state/login";
import { getState } from "../../state/store";
import { hostedAccount } from "./hostedAccount";

const log = getLogger();

export const SIGN_IN_FAILED = "An error occurred while signing in.";
export const SIGN_UP_FAILED = "An error occurred while signing up.";
export const GOOGLE_SIGN_IN_FAILED = "An error occurred while signing in with Google.";
export const SSO_SIGN_IN_FAILED = "An error occurred while signing in with SSO.";
export const RESET_FAILED = "An error occurred while sending the reset link.";

export const INVALID_EMAIL = "Invalid email address";
export const PASSWORD_TOO_SHORT = "Password must be at least 6 characters long";
export const PASSWORD_MISMATCH = "Password does not match";

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export interface RegistrationChecks {
  email: string | null;
  password: string | null;
  confirmPassword: string | null;
}

/** The sign-up checks: each field's failure text, or null. */
export function registrationChecks(login: { email: string; password: string; confirmPassword: string }): RegistrationChecks {
  return {
    email: EMAIL_PATTERN.test(login.email) ? null : INVALID_EMAIL,
    password: login.password.length >= 6 ? null : PASSWORD_TOO_SHORT,
    confirmPassword: login.confirmPassword === login.password ? null : PASSWORD_MISMATCH,
  };
}

export const registrationValid = (checks: RegistrationChecks) => !checks.email && !checks.password && !checks.confirmPassword;

/** "register" and "login" of the route's `mode`; anything else is no mode. */
export function modeOfQuery(value: string | null): "signUp" | "signIn" | null {
  if (value === "register") return "signUp";
  if (value === "login") return "signIn";
  return null;
}

async function attempt(run: () => Promise<void>, failureText: (error: unknown) => string, logText?: string): Promise<void> {
  setLoginStatus("loading", "");
  try {
    await run();
    setLoginStatus("success");
  } catch (error) {
    if (logText) log.error(logText, error);
    setLoginStatus("idle", failureText(error));
  }
}

export function signIn(): Promise<void> {
  const { email, password } = getState().login;
  return attempt(() => hostedAccount().signInWithPassword(email.trim(), password), () => SIGN_IN_FAILED);
}

export async function signUp(): Promise<void> {
  markRegistrationSubmitted();
  const login = getState().login;
  if (!registrationValid(registrationChecks(login))) return;
  await attempt(
    async () => {
      await hostedAccount().signUpWithPassword(login.email.trim(), login.password);
      await hostedAccount().sendEmailVerification();
    },
    (error) => (error instanceof Error && error.message ? error.message : SIGN_UP_FAILED),
  );
}

/**
 * Sends the reset link. The sent state follows only a request that succeeded; a failure stays on the form
 * with its error, so nobody waits for an e-mail that was never sent.
 */
export async function sendPasswordReset(): Promise<void> {
  const { email } = getState().login;
  setLoginStatus("loading", "");
  try {
    await hostedAccount().sendPasswordReset(email.trim());
  } catch (error) {
    log.warning("Password reset failed:", error);
    setLoginStatus("idle", error instanceof Error && error.message ? error.message : RESET_FAILED);
    return;
  }
  setLoginMode("passwordResetSent");
}

export async function continueWithGoogle(): Promise<void> {
  setLoginStatus("loading", "");
  try {
    await invokeCommand("start_google_sign_in", {});
  } catch (error) {
    log.error("Google sign-in failed:", error);
    setLoginStatus("idle", SIGN_IN_FAILED);
  }
}

export interface GoogleAuthPayload {
  idToken: string;
  accessToken: string;
  refreshToken?: string;
  expiresIn?: number;
  tokenType?: string;
  user?: unknown;
}

export interface EnterpriseOidcAuthPayload {
  token: string;
  refreshToken: string;
  state?: string;
  authId: string;
  email: string;
}

/** The main window's answer to "qorda:google-auth": sign in to the hosted client with the tokens. */
export function onGoogleAuth(payload: GoogleAuthPayload): Promise<void> {
  return attempt(() => hostedAccount().signInWithGoogleTokens(payload.idToken, payload.accessToken), () => GOOGLE_SIGN_IN_FAILED, "Google auth error:");
}

/** The main window's answer to "qorda:enterprise-oidc-auth". */
export function onEnterpriseOidcAuth(payload: EnterpriseOidcAuthPayload): Promise<void> {
  const { token, refreshToken, authId, email } = payload;
  return attempt(
    () => hostedAccount().signInWithEnterpriseTokens({ token, refreshToken, authId, email }),
    () => SSO_SIGN_IN_FAILED,
    "Enterprise OIDC auth error:",
  );
}
