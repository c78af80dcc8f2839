// The tutorial: the onboarding is stored on entry, then two practice dictations (a chat message and an
// e-mail) with the dictation hotkey, and "Finish".
import { Box, Button, Paper, TextField, Typography } from "@mui/material";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { Message, useText } from "../../i18n/Message";
import { removeLocalValue } from "../../state/localValues";
import { setOnboardingField } from "../../state/onboarding";
import { getState, useClientState } from "../../state/store";
import { flashToneTooltip, selectTone } from "../tones/toneActions";
import { currentUserOf } from "../user/userActions";
import { KeyCaps } from "./KeyCaps";
import { OnboardingFrame } from "./OnboardingFrame";
import { clickButton, dictationCombo, finishOnboarding, submitOnboarding } from "./onboardingActions";

function chooseTone(id: string) {
  if (!currentUserOf(getState())) return;
  selectTone(id).catch(() => undefined);
  flashToneTooltip().catch(() => undefined);
}

function DiscordMock({ field }: { field: ReactNode }) {
  return (
    <Paper data-testid="practice-chat" sx={{ width: "100%", maxWidth: 400, bgcolor: "#313338", color: "#dbdee1", borderRadius: 3, overflow: "hidden" }}>
      <Box sx={{ px: 2, py: 1.25, bgcolor: "#2b2d31", fontWeight: 700 }}>
        <Message defaultMessage="Discord" />
      </Box>
      <Box sx={{ p: 2, display: "flex", gap: 1.5 }}>
        <Box sx={{ width: 36, height: 36, borderRadius: "50%", bgcolor: "#5865f2", flexShrink: 0 }} />
        <Box>
          <Typography variant="caption" sx={{ color: "#949ba4" }}>
            <Message defaultMessage="Today at 10:32 AM" />
          </Typography>
          <Typography>
            <Message defaultMessage="What's your favorite breakfast?" />
          </Typography>
        </Box>
      </Box>
      <Box sx={{ p: 2, pt: 0 }}>{field}</Box>
    </Paper>
  );
}

function EmailMock({ field }: { field: ReactNode }) {
  return (
    <Paper variant="outlined" data-testid="practice-email" sx={{ width: "100%", maxWidth: 420, borderRadius: 3, overflow: "hidden" }}>
      <Box sx={{ px: 2, py: 1.25, bgcolor: "action.hover", fontWeight: 700 }}>
        <Message defaultMessage="Email" />
      </Box>
      <Box sx={{ px: 2, py: 1, borderBottom: 1, borderColor: "divider" }}>
        <Typography variant="body2" color="text.secondary">
          <Message defaultMessage="To: {recipient}" values={{ recipient: "sam@example.com" }} />
        </Typography>
      </Box>
      <Box sx={{ px: 2, py: 1, borderBottom: 1, borderColor: "divider" }}>
        <Typography variant="body2" color="text.secondary">
          <Message defaultMessage="Subject:" /> <Message defaultMessage="Great chatting yesterday! 🎉" />
        </Typography>
      </Box>
      <Box sx={{ p: 2 }}>{field}</Box>
    </Paper>
  );
}

export function TutorialStep({ onBack }: { onBack: () => void }) {
  const t = useText();
  const navigate = useNavigate();
  const submitting = useClientState((s) => s.onboarding.submitting);
  const name = useClientState((s) => s.onboarding.name);
  const held = useClientState((s) => s.keysHeld);
  const combo = useClientState(() => dictationCombo());
  const [ready, setReady] = useState(false);
  const [step, setStep] = useState<1 | 2>(1);
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const [done, setDone] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const submitted = useRef(false);

  useEffect(() => {
    if (submitted.current) return;
    submitted.current = true;
    void submitOnboarding()
      .catch(() => undefined)
      .finally(() => {
        setOnboardingField("dictationOverrideEnabled", true);
        setReady(true);
      });
  }, []);

  useEffect(
    () => () => {
      chooseTone("default");
      removeLocalValue("qorda:checklist-writing-style");
      setOnboardingField("dictationOverrideEnabled", false);
    },
    [],
  );

  useEffect(() => {
    if (ready) chooseTone(step === 1 ? "default" : "email");
  }, [ready, step]);

  useEffect(() => {
    const distinct = new Set(combo).size;
    if (focused && combo.length > 0 && combo.every((k) => held.includes(k)) && held.length >= distinct) setDone(true);
  }, [focused, held, combo]);

  const goTo = (next: 1 | 2) => {
    setStep(next);
    setText("");
    setDone(false);
  };

  const finish = async (button: string) => {
    clickButton(button);
    setFinishing(true);
    const finished = await finishOnboarding();
    setFinishing(false);
    if (finished) navigate("/dashboard");
  };

  const canMoveOn = text.trim() !== "" && !finishing;
  const greeting = t("Hi Sam,");
  const letter = `${greeting}\n\n${t("Great meeting you yesterday! Looking forward to next steps.")}\n\n${t("Best,")}\n${name.trim() || "Alex"}`;

  const field = (
    <TextField
      key={step}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
      placeholder={step === 1 ? t("Bagels are the breakfast of champions.") : letter}
      multiline={step === 2}
      rows={step === 2 ? 8 : undefined}
      autoFocus={step === 2}
      fullWidth
      size="small"
      slotProps={{ htmlInput: { "aria-label": t("Practice text"), "data-testid": "practice-field" } }}
      sx={step === 1 ? { "& .MuiOutlinedInput-root": { bgcolor: "#383a40", color: "#dbdee1" } } : undefined}
    />
  );

  return (
    <OnboardingFrame
      onBack={onBack}
      title={step === 1 ? <Message defaultMessage="Try out dictation" /> : <Message defaultMessage="Now try an email" />}
      text={
        step === 1 ? (
          <Message defaultMessage="Press and hold your hotkey, then start talking. When you release the key, your speech will be converted to text." />
        ) : (
          <Message defaultMessage="Dictate a short email. Rarova works great for longer-form content like messages, notes, and documents." />
        )
      }
      actions={
        <>
          <Button disabled={finishing} onClick={() => void finish("onboarding_tutorial_skip")}>
            <Message defaultMessage="Skip" />
          </Button>
          {step === 1 ? (
            <Button
              variant="contained"
              disabled={!canMoveOn}
              onClick={() => {
                clickButton("onboarding_tutorial_continue");
                goTo(2);
              }}
            >
              <Message defaultMessage="Continue" />
            </Button>
          ) : (
            <Button variant="contained" disabled={!canMoveOn} onClick={() => void finish("onboarding_tutorial_finish")}>
              <Message defaultMessage="Finish" />
            </Button>
          )}
        </>
      }
      side={
        <Box sx={{ width: "100%", display: "flex", flexDirection: "column", alignItems: "center", gap: 2 }}>
          {ready && !submitting && (
            <Box data-testid="practice-card" sx={{ width: "100%", display: "flex", flexDirection: "column", alignItems: "center", gap: 2, animation: "qordaSlideIn 0.4s ease-out", "@keyframes qordaSlideIn": { from: { opacity: 0, transform: "translateY(20px)" }, to: { opacity: 1, transform: "none" } } }}>
              {step === 1 ? <DiscordMock field={field} /> : <EmailMock field={field} />}
              <Box sx={{ display: "flex", gap: 1 }}>
                {[1, 2].map((n) => (
                  <Box
                    key={n}
                    component="button"
                    type="button"
                    aria-label={t("Step {step}", { step: n })}
                    onClick={() => goTo(n as 1 | 2)}
                    sx={{ width: 10, height: 10, p: 0, border: 0, borderRadius: "50%", cursor: "pointer", bgcolor: step === n ? "primary.main" : "action.disabled" }}
                  />
                ))}
              </Box>
              {!done && (
                <Typography data-testid="practice-hint" color="text.secondary" variant="body2">
                  {focused ? (
                    <>
                      <Message defaultMessage="Now press and hold" /> <KeyCaps keys={combo} held={held} size="small" /> <Message defaultMessage="to dictate" />
                    </>
                  ) : (
                    <Message defaultMessage="Click on the text field" />
                  )}
                </Typography>
              )}
            </Box>
          )}
        </Box>
      }
    />
  );
}
