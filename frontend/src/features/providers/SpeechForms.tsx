// The speech-to-text form and the rewriting form, shared by the transcription page and onboarding.
// Their mode and key choices change the store first and keep that change when the save fails; the setters
// show the failure themselves.
import { Box, Typography } from "@mui/material";
import { Message, useText } from "../../i18n/Message";
import { setLocalFlag } from "../../state/localFlags";
import { useClientState } from "../../state/store";
import { mayChangePostProcessing, mayChangeTranscriptionMethod } from "../enterprise/enterprise";
import { setPostProcessingApiKeyId, setPostProcessingMode, setTranscriptionApiKeyId, setTranscriptionMode } from "../user/setters";
import type { PostProcessingMode } from "../../types/records";
import { SettingRow } from "../../kit/Page";
import { SavedSwitch } from "../../kit/SavedControls";
import { KeyList } from "./KeyList";
import { LocalModelSettings } from "./LocalModelSettings";
import { ManagedSettingBox } from "./ManagedSetting";
import { ModeSwitch } from "./ModeSwitch";

const ignore = () => undefined;

export function SpeechToTextForm() {
  const t = useText();
  const allowed = useClientState(mayChangeTranscriptionMethod);
  const mode = useClientState((s) => s.settings.aiTranscription.mode);
  const keyId = useClientState((s) => s.settings.aiTranscription.selectedApiKeyId);
  if (!allowed) return <ManagedSettingBox />;
  return (
    <Box data-testid="speech-to-text-form">
      <Box sx={{ px: 2, pt: 2 }}>
        <ModeSwitch
          label={t("Processing mode")}
          value={mode}
          options={[
            { value: "api", label: t("API") },
            { value: "local", label: t("Local") },
          ]}
          onChange={(next) => void setTranscriptionMode(next).catch(ignore)}
        />
      </Box>
      {mode === "local" ? (
        <LocalModelSettings />
      ) : (
        <Box sx={{ p: 2 }}>
          <KeyList context="transcription" selectedId={keyId} onSelect={(id) => void setTranscriptionApiKeyId(id).catch(ignore)} />
        </Box>
      )}
    </Box>
  );
}

export function RewritingForm({ hideOpenRouterSettings = false }: { hideOpenRouterSettings?: boolean }) {
  const t = useText();
  const allowed = useClientState(mayChangePostProcessing);
  const mode = useClientState((s) => s.settings.aiPostProcessing.mode);
  const keyId = useClientState((s) => s.settings.aiPostProcessing.selectedApiKeyId);
  const screenContext = useClientState((s) => s.local.screenContextEnabled);
  if (!allowed) return <ManagedSettingBox />;
  return (
    <Box data-testid="rewriting-form">
      <Box sx={{ px: 2, pt: 2 }}>
        <ModeSwitch<PostProcessingMode>
          label={t("Post-processing mode")}
          value={mode}
          options={[
            { value: "api", label: t("API") },
            { value: "none", label: t("Off") },
          ]}
          onChange={(next) => void setPostProcessingMode(next).catch(ignore)}
        />
      </Box>
      <Box sx={{ p: 2 }}>
        {mode === "none" ? (
          <Typography variant="body2" color="text.secondary">
            <Message defaultMessage="No AI post-processing will run on new transcripts." />
          </Typography>
        ) : (
          <KeyList
            context="post-processing"
            selectedId={keyId}
            hideOpenRouterSettings={hideOpenRouterSettings}
            onSelect={(id) => void setPostProcessingApiKeyId(id).catch(ignore)}
          />
        )}
      </Box>
      {mode !== "none" && (
        <Box sx={{ borderTop: 1, borderColor: "divider" }}>
          <SettingRow
            title={<Message defaultMessage="Use screen context for dictation" />}
            description={<Message defaultMessage="Reads visible text on your screen to improve accuracy of technical terms and names." />}
            control={<SavedSwitch label={t("Use screen context for dictation")} checked={screenContext} onSave={(on) => setLocalFlag("screenContextEnabled", on)} />}
          />
        </Box>
      )}
    </Box>
  );
}
