// The onboarding (route "/onboarding"): the page named by the slice's `currentPage`, with "Back" through
// the pages visited.
import { Button, Stack, TextField } from "@mui/material";
import { useEffect, type ReactElement } from "react";
import { useNavigate } from "react-router";
import { Message, useText } from "../../i18n/Message";
import { onboardingBack, setOnboardingField } from "../../state/onboarding";
import { useClientState } from "../../state/store";
import { RewritingForm, SpeechToTextForm } from "../providers/SpeechForms";
import { Illustration } from "./Illustration";
import { KeybindingsStep } from "./KeybindingsStep";
import { MicCheckStep } from "./MicCheckStep";
import { OnboardingFrame } from "./OnboardingFrame";
import { clickButton, nextPage, sendAnalytics } from "./onboardingActions";
import { TutorialStep } from "./TutorialStep";

function ContinueButton({ disabled, analytics, onClick }: { disabled?: boolean; analytics: string; onClick: () => void }) {
  return (
    <Button
      variant="contained"
      disabled={disabled}
      onClick={() => {
        clickButton(analytics);
        onClick();
      }}
    >
      <Message defaultMessage="Continue" />
    </Button>
  );
}

function ChooseTranscription({ onBack }: { onBack: () => void }) {
  const choice = useClientState((s) => s.settings.aiTranscription);
  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Set up transcription" />}
      text={<Message defaultMessage="Decide how Rarova should process your recordings. Locally or through an API." />}
      actions={<ContinueButton analytics="onboarding_transcription_continue" disabled={choice.mode === "api" && !choice.selectedApiKeyId} onClick={() => nextPage("chooseTranscription")} />}
      side={<Illustration />}
    >
      <SpeechToTextForm />
    </OnboardingFrame>
  );
}

function ChooseLlm({ onBack }: { onBack: () => void }) {
  const choice = useClientState((s) => s.settings.aiPostProcessing);
  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Set up post-processing" />}
      text={<Message defaultMessage="Choose if Rarova should enhance transcripts automatically after they are transcribed." />}
      actions={<ContinueButton analytics="onboarding_llm_continue" disabled={choice.mode === "api" && !choice.selectedApiKeyId} onClick={() => nextPage("chooseLlm")} />}
      side={<Illustration />}
    >
      <RewritingForm />
    </OnboardingFrame>
  );
}

function UserDetails({ onBack }: { onBack: () => void }) {
  const t = useText();
  const { name, title, company, submitting } = useClientState((s) => s.onboarding);
  const field = (key: "name" | "title" | "company", label: string, placeholder: string, value: string, autoFocus = false) => (
    <TextField
      label={label}
      placeholder={placeholder}
      value={value}
      autoFocus={autoFocus}
      onChange={(e) => setOnboardingField(key, e.target.value)}
      onBlur={(e) => setOnboardingField(key, e.target.value.trim())}
      fullWidth
    />
  );
  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Tell us about yourself" />}
      text={<Message defaultMessage="This information helps personalize your experience." />}
      actions={<ContinueButton analytics="onboarding_user_details_continue" disabled={name.trim() === "" || submitting} onClick={() => nextPage("userDetails")} />}
      side={<Illustration />}
    >
      <Stack spacing={2}>
        {field("name", t("Full name"), t("John Doe"), name, true)}
        {field("title", t("Title"), t("Vice President"), title)}
        {field("company", t("Company"), t("Acme Inc."), company)}
      </Stack>
    </OnboardingFrame>
  );
}

const PAGES: Record<string, (props: { onBack: () => void }) => ReactElement> = {
  chooseTranscription: ChooseTranscription,
  chooseLlm: ChooseLlm,
  userDetails: UserDetails,
  keybindings: KeybindingsStep,
  micCheck: MicCheckStep,
  tutorial: TutorialStep,
};

export function OnboardingPage() {
  const navigate = useNavigate();
  const page = useClientState((s) => s.onboarding.currentPage);

  useEffect(() => {
    sendAnalytics("Onboarding Step", { step: `v2_${page}` });
  }, [page]);

  const back = () => {
    clickButton("onboarding_back");
    if (!onboardingBack()) navigate(-1);
  };
  const Page = PAGES[page] ?? ChooseTranscription;
  return <Page key={page} onBack={back} />;
}
