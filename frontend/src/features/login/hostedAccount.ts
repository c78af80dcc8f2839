// The hosted account client behind the sign-in page. This system has no hosted account service: nobody is
// ever signed in, a refresh does nothing, and every other operation fails. Its failures carry no text of
// their own, so the page shows its own error texts.
import { getLogger } from "../../bridge/logger";

const log = getLogger();

export class HostedAccountUnavailable extends Error {
  constructor(readonly operation: string) {
    super("");
    this.name = "HostedAccountUnavailable";
  }
}

function unavailable(operation: string): Promise<never> {
  log.info(`Hosted account ${operation}: no account service in this build`);
  return Promise.reject(new HostedAccountUnavailable(operation));
}

export interface HostedAccountClient {
  signInWithPassword(email: string, password: string): Promise<void>;
  signUpWithPassword(email: string, password: string): Promise<void>;
  sendEmailVerification(): Promise<void>;
  sendPasswordReset(email: string): Promise<void>;
  signInWithGoogleTokens(idToken: string, accessToken: string): Promise<void>;
  signInWithEnterpriseTokens(tokens: { token: string; refreshToken: string; authId: string; email: string }): Promise<void>;
  /** Reports the signed-in account at once: always nobody. */
  observeAccount(listener: (account: null) => void): () => void;
  refreshTokens(): Promise<void>;
}

const client: HostedAccountClient = {
  signInWithPassword: () => unavailable("sign-in"),
  signUpWithPassword: () => unavailable("sign-up"),
  sendEmailVerification: () => unavailable("e-mail verification"),
  sendPasswordReset: () => unavailable("password reset"),
  signInWithGoogleTokens: () => unavailable("Google sign-in"),
  signInWithEnterpriseTokens: () => unavailable("enterprise sign-in"),
  observeAccount(listener) {
    listener(null);
    return () => undefined;
  },
  refreshTokens: () => Promise.resolve(),
};

let current: HostedAccountClient = client;

export const hostedAccount = (): HostedAccountClient => current;

/** Test hook: another client (one that succeeds, or fails with a text) in place of the real one. */
export function setHostedAccountForTests(replacement: HostedAccountClient | null): void {
  current = replacement ?? client;
}
