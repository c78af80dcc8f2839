// "Test your keyboard shortcut": the dictation combination lights up while held, and "Change hotkey"
// captures a new one from the held keys.
import { Box, Button, Paper, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { useEffect, useRef, useState } from "react";
import { Message } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { getHotkeyCombos, platformDefaults } from "../hotkeys/hotkeys";
import { KeyCaps } from "./KeyCaps";
import { OnboardingFrame } from "./OnboardingFrame";
import { captureStep, clickButton, endCapture, nextPage, saveDictationHotkey, startCapture } from "./onboardingActions";

const pulse = keyframes`
  0% { box-shadow: 0 0 0 0 rgba(59, 130, 246, 0.6); }
  70% { box-shadow: 0 0 0 10px rgba(59, 130, 246, 0); }
  100% { box-shadow: 0 0 0 0 rgba(59, 130, 246, 0); }
`;

export function KeybindingsStep({ onBack }: { onBack: () => void }) {
  const combo = useClientState((s) => getHotkeyCombos(s, "dictate")[0] ?? []);
  const held = useClientState((s) => s.keysHeld);
  const capturing = useClientState((s) => s.isRecordingHotkey);
  const [snapshot, setSnapshot] = useState<string[]>([]);
  const previous = useRef<string[]>([]);
  const lastSaved = useRef<string[]>(combo);
  const recommended = platformDefaults("dictate")[0] ?? [];

  useEffect(() => {
    if (!capturing) return;
    const step = captureStep(previous.current, held, lastSaved.current);
    previous.current = step.snapshot;
    setSnapshot(step.snapshot);
    if (step.save) {
      lastSaved.current = step.save;
      void saveDictationHotkey(step.save);
    }
    if (step.end) endCapture();
  }, [held, capturing]);

  // Capturing never outlives the page.
  useEffect(() => () => endCapture(), []);

  const begin = () => {
    clickButton("onboarding_change_hotkey");
    previous.current = [];
    lastSaved.current = combo;
    setSnapshot([]);
    startCapture();
  };

  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Test your keyboard shortcut" />}
      text={
        <>
          <Message defaultMessage="The" /> <KeyCaps keys={recommended} held={[]} size="small" /> <Message defaultMessage="key works great for most users." />
        </>
      }
      actions={
        <>
          <Button onClick={begin} disabled={capturing}>
            <Message defaultMessage="Change hotkey" />
          </Button>
          <Button
            variant="contained"
            disabled={capturing}
            onClick={() => {
              clickButton("onboarding_hotkey_works");
              nextPage("keybindings");
            }}
          >
            <Message defaultMessage="It works" />
          </Button>
        </>
      }
      side={
        <Paper
          variant="outlined"
          tabIndex={-1}
          data-testid="hotkey-card"
          onBlur={() => capturing && endCapture()}
          sx={{
            p: 4,
            borderRadius: 3,
            textAlign: "center",
            width: "100%",
            maxWidth: 380,
            borderColor: capturing ? "primary.main" : "divider",
            animation: capturing ? `${pulse} 1.4s infinite` : "none",
            outline: "none",
          }}
        >
          <Typography sx={{ fontWeight: 600, mb: 3 }}>
            {capturing ? <Message defaultMessage="Press your hotkey combo, then release" /> : <Message defaultMessage="Does the key light up green when pressed?" />}
          </Typography>
          <Box sx={{ minHeight: 56, display: "flex", justifyContent: "center", alignItems: "center" }}>
            {capturing ? (
              snapshot.length > 0 ? (
                <KeyCaps keys={snapshot} held={[]} />
              ) : (
                <Typography color="text.secondary">
                  <Message defaultMessage="Press your new key combo..." />
                </Typography>
              )
            ) : (
              <KeyCaps keys={combo} held={held} />
            )}
          </Box>
        </Paper>
      }
    />
  );
}
