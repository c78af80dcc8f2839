// The sign-in page: sign in, sign up and password reset for a hosted account, with e-mail and password or
// with Google. Without an account service every attempt ends in the page's error texts.
import GoogleIcon from "@mui/icons-material/Google";
import VisibilityIcon from "@mui/icons-material/Visibility";
import VisibilityOffIcon from "@mui/icons-material/VisibilityOff";
import { Box, Button, Card, CardContent, Divider, Fade, IconButton, InputAdornment, Link, Stack, TextField, Typography } from "@mui/material";
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { messageIdOf } from "../../i18n/messageId";
import type { LoginMode } from "../../state/clientState";
import { resetLogin, setLoginField, setLoginMode } from "../../state/login";
import { useClientState } from "../../state/store";
import { PRIVACY_URL, TERMS_URL } from "./documents";
import { continueWithGoogle, modeOfQuery, registrationChecks, registrationValid, sendPasswordReset, signIn, signUp } from "./loginActions";

const log = getLogger();

function openDocument(url: string) {
  invokeCommand("plugin:opener|open_url", { url }).catch((error: unknown) => log.warning("Could not open the document:", error));
}

function PasswordField({ label, field, value, error, autoComplete }: { label: string; field: "password" | "confirmPassword"; value: string; error?: string | null; autoComplete: string }) {
  const t = useText();
  const [shown, setShown] = useState(false);
  return (
    <TextField
      label={label}
      type={shown ? "text" : "password"}
      value={value}
      autoComplete={autoComplete}
      onChange={(event) => setLoginField(field, event.target.value)}
      error={Boolean(error)}
      helperText={error ? t(error) : undefined}
      fullWidth
      slotProps={{
        input: {
          endAdornment: (
            <InputAdornment position="end">
              <IconButton aria-label={shown ? t("Hide password") : t("Show password")} onClick={() => setShown(!shown)} edge="end" size="small">
                {shown ? <VisibilityOffIcon fontSize="small" /> : <VisibilityIcon fontSize="small" />}
              </IconButton>
            </InputAdornment>
          ),
        },
      }}
    />
  );
}

function ModeLink({ to, children }: { to: LoginMode; children: ReactNode }) {
  return (
    <Link component="button" type="button" variant="body2" onClick={() => setLoginMode(to)}>
      {children}
    </Link>
  );
}

function GoogleButton() {
  const status = useClientState((s) => s.login.status);
  return (
    <>
      <Button variant="outlined" size="large" fullWidth startIcon={<GoogleIcon />} disabled={status === "loading"} onClick={() => void continueWithGoogle()}>
        <Message defaultMessage="Continue with Google" />
      </Button>
      <Divider>
        <Message defaultMessage="or" />
      </Divider>
    </>
  );
}

function onSubmit(action: () => void) {
  return (event: FormEvent) => {
    event.preventDefault();
    action();
  };
}

function SignInForm() {
  const t = useText();
  const { email, password, status } = useClientState((s) => s.login);
  const enabled = status !== "loading" && status !== "success" && email.trim() !== "" && password.trim() !== "";
  return (
    <Stack component="form" spacing={2} noValidate onSubmit={onSubmit(() => enabled && void signIn())}>
      <GoogleButton />
      <TextField label={t("Email")} type="email" autoComplete="email" value={email} onChange={(e) => setLoginField("email", e.target.value)} fullWidth />
      <PasswordField label={t("Password")} field="password" value={password} autoComplete="current-password" />
      <Button type="submit" variant="contained" size="large" disabled={!enabled}>
        <Message defaultMessage="Log in" />
      </Button>
      <Box sx={{ display: "flex", justifyContent: "space-between" }}>
        <ModeLink to="resetPassword">
          <Message defaultMessage="Forgot?" />
        </ModeLink>
        <ModeLink to="signUp">
          <Message defaultMessage="Create account" />
        </ModeLink>
      </Box>
    </Stack>
  );
}

function SignUpForm() {
  const t = useText();
  const login = useClientState((s) => s.login);
  const checks = registrationChecks(login);
  const shown = login.hasSubmittedRegistration ? checks : { email: null, password: null, confirmPassword: null };
  const enabled = login.status !== "loading" && login.status !== "success" && (!login.hasSubmittedRegistration || registrationValid(checks));
  return (
    <Stack component="form" spacing={2} noValidate onSubmit={onSubmit(() => enabled && void signUp())}>
      <GoogleButton />
      <TextField
        label={t("Email")}
        type="email"
        autoComplete="email"
        value={login.email}
        onChange={(e) => setLoginField("email", e.target.value)}
        error={Boolean(shown.email)}
        helperText={shown.email ? t(shown.email) : undefined}
        fullWidth
      />
      <PasswordField label={t("Password")} field="password" value={login.password} error={shown.password} autoComplete="new-password" />
      <PasswordField label={t("Confirm password")} field="confirmPassword" value={login.confirmPassword} error={shown.confirmPassword} autoComplete="new-password" />
      <Button type="submit" variant="contained" size="large" disabled={!enabled}>
        <Message defaultMessage="Create account" />
      </Button>
      <Box sx={{ textAlign: "center" }}>
        <ModeLink to="signIn">
          <Message defaultMessage="Already have an account? Log in" />
        </ModeLink>
      </Box>
    </Stack>
  );
}

function ResetForm() {
  const t = useText();
  const { email, status } = useClientState((s) => s.login);
  const enabled = status !== "loading" && status !== "success" && email.trim() !== "";
  return (
    <Stack component="form" spacing={2} noValidate onSubmit={onSubmit(() => enabled && void sendPasswordReset())}>
      <Typography color="text.secondary">
        <Message defaultMessage="Enter your email and we'll send a reset link." />
      </Typography>
      <TextField label={t("Email")} type="email" autoComplete="email" value={email} onChange={(e) => setLoginField("email", e.target.value)} fullWidth />
      <Button type="submit" variant="contained" size="large" disabled={!enabled}>
        <Message defaultMessage="Send reset link" />
      </Button>
      <Button onClick={() => setLoginMode("signIn")}>
        <Message defaultMessage="Back" />
      </Button>
    </Stack>
  );
}

function ResetSent() {
  return (
    <Stack spacing={2}>
      <Typography color="text.secondary">
        <Message defaultMessage="An email has been sent to you with a link to reset your password." />
      </Typography>
      <Button onClick={() => setLoginMode("signIn")}>
        <Message defaultMessage="Back" />
      </Button>
    </Stack>
  );
}

const HEADINGS: Record<LoginMode, ReactNode> = {
  signIn: <Message defaultMessage="Sign in" />,
  signUp: <Message defaultMessage="Sign up" />,
  resetPassword: <Message defaultMessage="Reset password" />,
  passwordResetSent: <Message defaultMessage="Email sent" />,
};

const FORMS: Record<LoginMode, () => ReactNode> = {
  signIn: () => <SignInForm />,
  signUp: () => <SignUpForm />,
  resetPassword: () => <ResetForm />,
  passwordResetSent: () => <ResetSent />,
};

export function LoginPage() {
  const t = useText();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const queryMode = modeOfQuery(params.get("mode"));
  const storedMode = useClientState((s) => s.login.mode);
  const errorMessage = useClientState((s) => s.login.errorMessage);
  // A valid `mode` decides the shown form already before the slice takes it.
  const mode = queryMode ?? storedMode;

  useEffect(() => {
    if (!params.has("mode")) return;
    if (queryMode) setLoginMode(queryMode);
    const rest = new URLSearchParams(params);
    rest.delete("mode");
    setParams(rest, { replace: true });
  }, [params, queryMode, setParams]);

  useEffect(() => () => resetLogin(), []);

  return (
    <Box data-testid="page" sx={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", px: 2, py: 3, gap: 2 }}>
      {/* Centred while it fits; a taller card starts at the top and the frame scrolls. */}
      <Card variant="outlined" sx={{ width: "100%", maxWidth: 520, borderRadius: 3, flexShrink: 0, mt: "auto" }}>
        <CardContent sx={{ p: 4, "&:last-child": { pb: 4 } }}>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 700, mb: 3, textAlign: "center" }}>
            {HEADINGS[mode]}
          </Typography>
          <Fade key={mode} in timeout={400}>
            <Box>{FORMS[mode]()}</Box>
          </Fade>
          <Typography variant="caption" component="p" color="text.secondary" sx={{ mt: 3, textAlign: "center" }}>
            <Message defaultMessage="By using Rarova, you agree to our" />{" "}
            <Link component="button" type="button" variant="caption" onClick={() => openDocument(TERMS_URL)}>
              <Message defaultMessage="Terms & Conditions" />
            </Link>{" "}
            <Message defaultMessage="and" />{" "}
            <Link component="button" type="button" variant="caption" onClick={() => openDocument(PRIVACY_URL)}>
              <Message defaultMessage="Privacy Policy" />
            </Link>
          </Typography>
          {errorMessage && (
            <Typography data-testid="login-error" color="error" variant="body2" sx={{ mt: 2, textAlign: "center" }}>
              {t({ id: messageIdOf(errorMessage), defaultMessage: errorMessage })}
            </Typography>
          )}
        </CardContent>
      </Card>
      <Button onClick={() => navigate("/")} sx={{ mb: "auto" }}>
        <Message defaultMessage="Go back" />
      </Button>
    </Box>
  );
}
