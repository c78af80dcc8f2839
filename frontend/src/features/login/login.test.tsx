import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";
import { hostedAccount, setHostedAccountForTests, type HostedAccountClient } from "./hostedAccount";

afterEach(() => {
  setHostedAccountForTests(null);
  vi.restoreAllMocks();
});

async function openAt(path: string, answers: Record<string, unknown> = {}) {
  const window = freshWindow({ answers: { ...FRESH_INSTALL, ...answers } });
  const router = createTestRouter([path]);
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={router} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(30));
  return { ...window, router };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await act(() => settle(20));
};
const error = () => screen.queryByTestId("login-error")?.textContent ?? null;

/** The hosted client with every operation recorded (and failing as the real one does, unless told). */
function spyClient(overrides: Partial<HostedAccountClient> = {}) {
  const real = hostedAccount();
  const calls: string[] = [];
  const wrap = <K extends keyof HostedAccountClient>(name: K): HostedAccountClient[K] =>
    ((...args: unknown[]) => {
      calls.push(name);
      return ((overrides[name] ?? real[name]) as (...a: unknown[]) => unknown)(...args);
    }) as HostedAccountClient[K];
  setHostedAccountForTests({
    signInWithPassword: wrap("signInWithPassword"),
    signUpWithPassword: wrap("signUpWithPassword"),
    sendEmailVerification: wrap("sendEmailVerification"),
    sendPasswordReset: wrap("sendPasswordReset"),
    signInWithGoogleTokens: wrap("signInWithGoogleTokens"),
    signInWithEnterpriseTokens: wrap("signInWithEnterpriseTokens"),
    observeAccount: real.observeAccount,
    refreshTokens: real.refreshTokens,
  });
  return calls;
}

describe("sign-in page", { timeout: 40_000 }, () => {
  it("opens sign-up for mode=register and takes the parameter out of the address; mode=login opens sign-in", async () => {
    const { router } = await openAt("/login?mode=register&x=1");
    expect(heading()).toBe("Sign up");
    expect(router.state.location.pathname + router.state.location.search).toBe("/login?x=1");
    expect(getState().login.mode).toBe("signUp");

    cleanup();
    await openAt("/login?mode=login");
    expect(heading()).toBe("Sign in");
    expect(getState().login.mode).toBe("signIn");
  });

  it("checks the sign-up form only after the first attempt, and calls nothing while a check fails", async () => {
    const calls = spyClient();
    await openAt("/login?mode=register");
    type("Email", "ann@example.com");
    type("Password", "abc");
    type("Confirm password", "abc");
    expect(screen.queryByText("Password must be at least 6 characters long")).toBeNull();
    await press("Create account");
    expect(screen.getByText("Password must be at least 6 characters long")).toBeTruthy();
    expect(getState().login.hasSubmittedRegistration).toBe(true);
    expect(calls).toEqual([]);
    expect((screen.getByRole("button", { name: "Create account" }) as HTMLButtonElement).disabled).toBe(true);

    type("Email", "ann@example");
    type("Password", "abcdef");
    expect(screen.getByText("Invalid email address")).toBeTruthy();
    expect(screen.getByText("Password does not match")).toBeTruthy();
    type("Email", "ann@example.com");
    type("Confirm password", "abcdef");
    await press("Create account");
    // The hosted client has no server: its failure has no text, so the page's own shows.
    expect(calls).toEqual(["signUpWithPassword"]);
    expect(error()).toBe("An error occurred while signing up.");
    expect(getState().login.status).toBe("idle");
  });

  it("shows the hosted client's error text for a sign-up when it has one", async () => {
    spyClient({ signUpWithPassword: () => Promise.reject(new Error("Email already in use")) });
    await openAt("/login?mode=register");
    type("Email", "ann@example.com");
    type("Password", "abcdef");
    type("Confirm password", "abcdef");
    await press("Create account");
    expect(error()).toBe("Email already in use");
  });

  it("ends Log in with the sign-in error, and enables it only with both fields filled", async () => {
    const calls = spyClient();
    await openAt("/login?mode=login");
    const logIn = () => screen.getByRole("button", { name: "Log in" }) as HTMLButtonElement;
    type("Email", "ann@example.com");
    type("Password", "   ");
    expect(logIn().disabled).toBe(true);
    type("Password", "secret");
    expect(logIn().disabled).toBe(false);
    await press("Log in");
    expect(calls).toEqual(["signInWithPassword"]);
    expect(error()).toBe("An error occurred while signing in.");
    expect(getState().login.status).toBe("idle");
  });

  it("moves between the modes by its links, each starting clean", async () => {
    await openAt("/login?mode=login");
    type("Email", "ann@example.com");
    type("Password", "secret");
    await press("Log in");
    expect(error()).not.toBeNull();
    await press("Forgot?");
    expect(heading()).toBe("Reset password");
    expect(error()).toBeNull();
    await press("Back");
    await press("Create account");
    expect(heading()).toBe("Sign up");
    await press("Already have an account? Log in");
    expect(heading()).toBe("Sign in");
  });

  it("shows the sent state only after the reset request succeeded", async () => {
    // No account service: the request fails, and the page says so and stays on the form.
    await openAt("/login?mode=login");
    await press("Forgot?");
    type("Email", "ann@example.com");
    await press("Send reset link");
    expect(heading()).toBe("Reset password");
    expect(error()).toBe("An error occurred while sending the reset link.");
    expect(getState().login).toMatchObject({ mode: "resetPassword", status: "idle" });

    spyClient({ sendPasswordReset: () => Promise.resolve() });
    await press("Send reset link");
    expect(heading()).toBe("Email sent");
    expect(screen.getByText("An email has been sent to you with a link to reset your password.")).toBeTruthy();
  });

  it("starts the Google sign-in, and a failed command ends in the sign-in error", async () => {
    const { ipc } = await openAt("/login?mode=login", { start_google_sign_in: fails("Google sign-in is not configured") });
    await press("Continue with Google");
    expect(ipc.callsOf("start_google_sign_in")).toHaveLength(1);
    expect(error()).toBe("An error occurred while signing in.");
    expect(getState().login.status).toBe("idle");
  });

  it("answers the back end's qorda:google-auth and qorda:enterprise-oidc-auth events on the page", async () => {
    const calls = spyClient();
    const { ipc } = await openAt("/login?mode=login", { start_google_sign_in: null });
    // As the back end's Google sign-in emits it before its command answers.
    act(() =>
      ipc.emit("qorda:google-auth", { idToken: "id-1", accessToken: "at-1", refreshToken: "rt-1", expiresIn: 3599, tokenType: "Bearer", user: { email: "ann@example.com" } }),
    );
    await act(() => settle(20));
    expect(calls).toEqual(["signInWithGoogleTokens"]);
    expect(error()).toBe("An error occurred while signing in with Google.");
    expect(logMessages(ipc)).toEqual(expect.arrayContaining([expect.stringContaining("Google auth error:")]));

    act(() => ipc.emit("qorda:enterprise-oidc-auth", { token: "t", refreshToken: "r", state: "s", authId: "a", email: "ann@example.com" }));
    await act(() => settle(20));
    expect(error()).toBe("An error occurred while signing in with SSO.");
    expect(logMessages(ipc)).toEqual(expect.arrayContaining([expect.stringContaining("Enterprise OIDC auth error:")]));
  });

  it("leaves with Go back to the dashboard and forgets what was typed", async () => {
    const { router } = await openAt("/login?mode=login");
    type("Email", "ann@example.com");
    await press("Go back");
    expect(router.state.location.pathname).toBe("/dashboard");
    expect(getState().login.email).toBe("");
  });
});
