// "Test your microphone": the settings' microphone test, live while the card asks about the waves, and
// the settings' microphone select to try another one.
import { Box, Button, Paper, Typography } from "@mui/material";
import { useState } from "react";
import { Message } from "../../i18n/Message";
import { setOnboardingField } from "../../state/onboarding";
import { useClientState } from "../../state/store";
import { MicrophoneSelect } from "../shortcuts/MicrophoneSelect";
import { MicrophoneTest } from "../shortcuts/MicrophoneTest";
import { OnboardingFrame } from "./OnboardingFrame";
import { clickButton, nextPage } from "./onboardingActions";

export function MicCheckStep({ onBack }: { onBack: () => void }) {
  const microphone = useClientState((s) => s.onboarding.preferredMicrophone);
  const [card, setCard] = useState<"testing" | "choosing">("testing");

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
              <Box sx={{ mb: 2 }}>
                <MicrophoneTest live microphone={microphone} waveHeight={80} />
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
              <MicrophoneSelect value={microphone} onChange={(name) => setOnboardingField("preferredMicrophone", name)} />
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
