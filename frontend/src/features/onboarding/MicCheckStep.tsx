// "Test your microphone": a live level display while a test recording runs, and the choice of another
// microphone.
import { Box, Button, FormControl, InputLabel, MenuItem, Paper, Select, Typography } from "@mui/material";
import { useTheme } from "@mui/material/styles";
import { useEffect, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { setOnboardingField } from "../../state/onboarding";
import { setAudioLevels } from "../../state/overlay";
import { useClientState } from "../../state/store";
import { Waveform } from "../pill/Waveform";
import { OnboardingFrame } from "./OnboardingFrame";
import { clickButton, nextPage, startMicTest, stopMicTest } from "./onboardingActions";

const log = getLogger();
const AUTOMATIC = "__automatic__";

function MicrophoneChoice({ value, onChange }: { value: string | null; onChange: (name: string | null) => void }) {
  const t = useText();
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    invokeCommand("list_microphones", {}).then(
      (list) => setNames(list.map((m) => m.label)),
      (error: unknown) => log.warning("Failed to list microphones:", error),
    );
  }, []);
  const options = value && !names.includes(value) ? [value, ...names] : names;
  return (
    <FormControl size="small" fullWidth>
      <InputLabel id="onboarding-mic-label">{t("Microphone")}</InputLabel>
      <Select labelId="onboarding-mic-label" label={t("Microphone")} value={value ?? AUTOMATIC} onChange={(e) => onChange(e.target.value === AUTOMATIC ? null : String(e.target.value))}>
        <MenuItem value={AUTOMATIC}>
          <Message defaultMessage="Automatic" />
        </MenuItem>
        {options.map((name) => (
          <MenuItem key={name} value={name}>
            {name}
          </MenuItem>
        ))}
      </Select>
    </FormControl>
  );
}

export function MicCheckStep({ onBack }: { onBack: () => void }) {
  const theme = useTheme();
  const microphone = useClientState((s) => s.onboarding.preferredMicrophone);
  const levels = useClientState((s) => s.audioLevels);
  const overlayPhase = useClientState((s) => s.overlayPhase);
  const [card, setCard] = useState<"testing" | "choosing">("testing");
  const [phase, setPhase] = useState<"idle" | "starting" | "recording">("idle");

  const testing = card === "testing" && overlayPhase === "idle";

  useEffect(() => {
    if (!testing) return;
    let live = true;
    setPhase("starting");
    void startMicTest(microphone).then((started) => {
      if (live) setPhase(started ? "recording" : "idle");
    });
    return () => {
      live = false;
      setPhase("idle");
      void stopMicTest();
      setAudioLevels([]);
    };
  }, [testing, microphone]);

  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Test your microphone" />}
      text={<Message defaultMessage="Say something and watch the waves respond to your voice." />}
      actions={null}
      side={
        <Paper variant="outlined" data-testid="mic-card" sx={{ p: 3, borderRadius: 3, width: "100%", maxWidth: 380 }}>
          {card === "testing" ? (
            <>
              <Typography sx={{ fontWeight: 600, mb: 2, textAlign: "center" }}>
                <Message defaultMessage="Do the waves respond to your voice?" />
              </Typography>
              <Box data-testid="mic-levels" data-phase={phase} sx={{ display: "flex", justifyContent: "center", height: 80, bgcolor: "#000", borderRadius: 2, mb: 2 }}>
                <Waveform levels={levels} active={phase === "recording"} processing={false} strokeColor={theme.palette.primary.main} processingColor={theme.palette.secondary.main} width={300} height={80} />
              </Box>
              <Box sx={{ display: "flex", gap: 1, justifyContent: "flex-end" }}>
                <Button
                  onClick={() => {
                    clickButton("onboarding_try_another_mic");
                    setCard("choosing");
                  }}
                >
                  <Message defaultMessage="Try another mic" />
                </Button>
                <Button
                  variant="contained"
                  onClick={() => {
                    clickButton("onboarding_mic_looks_good");
                    nextPage("micCheck");
                  }}
                >
                  <Message defaultMessage="Looks good" />
                </Button>
              </Box>
            </>
          ) : (
            <>
              <Typography sx={{ fontWeight: 600, mb: 2 }}>
                <Message defaultMessage="Choose a different microphone" />
              </Typography>
              <MicrophoneChoice value={microphone} onChange={(name) => setOnboardingField("preferredMicrophone", name)} />
              <Box sx={{ display: "flex", justifyContent: "flex-end", mt: 2 }}>
                <Button
                  variant="contained"
                  onClick={() => {
                    clickButton("onboarding_use_this_mic");
                    setCard("testing");
                  }}
                >
                  <Message defaultMessage="Use this mic" />
                </Button>
              </Box>
            </>
          )}
        </Paper>
      }
    />
  );
}
