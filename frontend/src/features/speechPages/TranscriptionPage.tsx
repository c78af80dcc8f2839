// The transcription page: how speech becomes text (local models or a provider), how the transcript is
// rewritten, the dictation language with links to tones and vocabulary, and the advanced switches.
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import LanguageIcon from "@mui/icons-material/Translate";
import WarningIcon from "@mui/icons-material/WarningAmber";
import { Box, Button, ButtonBase, Collapse, IconButton, Tooltip, Typography } from "@mui/material";
import { useState } from "react";
import { useNavigate } from "react-router";
import { Message, useText } from "../../i18n/Message";
import { PageColumn, SettingRow, SettingsSection } from "../../kit/Page";
import { SavedSelect, SavedSwitch } from "../../kit/SavedControls";
import { setSettingsDialogOpen } from "../../state/settings";
import { useClientState } from "../../state/store";
import { getLanguageHotkeys } from "../hotkeys/hotkeys";
import { OpenRouterKeySettings } from "../providers/ApiKeyList";
import { resolvePostProcessingChoice } from "../llm/postProcess";
import { setPreferredLanguage } from "../tones/toneActions";
import { selectPrimaryDictationLanguage } from "../user/selectors";
import { setRealtimeOutputEnabled } from "../user/setters";
import { KEYBOARD_LAYOUT_CODE, languageWantsRewriting, translationOptions } from "./languageLists";
import { RewritingForm, SpeechToTextForm } from "../providers/SpeechForms";

const openLanguageDialog = () => setSettingsDialogOpen("dictationLanguageDialogOpen", true);

export function TranscriptionPage() {
  const navigate = useNavigate();
  return (
    <PageColumn title={<Message defaultMessage="Transcription" />}>
      <SettingsSection
        title={<Message defaultMessage="Speech to text" />}
        description={<Message defaultMessage="Decide how Rarova should turn your recordings into text—locally on your machine or through a connected provider." />}
      >
        <SpeechToTextForm />
      </SettingsSection>
      <SettingsSection title={<Message defaultMessage="Rewriting" />} description={<Message defaultMessage="Tell Rarova how to clean up a transcript after it is created." />}>
        <RewritingForm hideOpenRouterSettings />
      </SettingsSection>
      <SettingsSection
        title={<Message defaultMessage="Dictation" />}
        description={<Message defaultMessage="The language you speak, the voice the rewrite writes in, and the words it has to get right." />}
      >
        <DictationLanguageRow />
        <SettingRow
          testId="tone-row"
          title={<Message defaultMessage="Tone" />}
          description={
            <Message defaultMessage="Tone decides how the rewrite sounds: how formal it is, how much it tidies, whether it keeps your asides. Pick a default and a different one per app." />
          }
          onClick={() => void navigate("/dashboard/tone")}
        />
        <SettingRow
          testId="vocabulary-row"
          title={<Message defaultMessage="Vocabulary" />}
          description={
            <Message defaultMessage="The names, jargon, and product terms you say all day. List them here and they come out spelled your way instead of as whatever they sounded like." />
          }
          onClick={() => void navigate("/dashboard/vocabulary")}
        />
      </SettingsSection>
      <AdvancedPart />
    </PageColumn>
  );
}

function DictationLanguageRow() {
  const t = useText();
  const multiple = useClientState((s) => getLanguageHotkeys(s).length > 0);
  const language = useClientState(selectPrimaryDictationLanguage);
  const rewritingOff = useClientState((s) => resolvePostProcessingChoice(s).mode === "none");
  const title = <Message defaultMessage="Dictation language" />;
  if (multiple) {
    return (
      <SettingRow
        testId="dictation-language-row"
        title={title}
        onClick={openLanguageDialog}
        endIcon={
          <Button variant="outlined" size="small" component="span">
            <Message defaultMessage="Multiple languages" />
          </Button>
        }
      />
    );
  }
  const options = [
    { value: KEYBOARD_LAYOUT_CODE, label: t("Keyboard layout") },
    ...translationOptions.map((o) => ({ value: o.code, label: o.code === "auto" ? t("Auto-detect") : o.name })),
  ];
  return (
    <SettingRow
      testId="dictation-language-row"
      title={title}
      control={
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          {rewritingOff && languageWantsRewriting(language) && (
            <Tooltip title={t("Be sure to enable AI post processing when using this language for the best results.")}>
              <WarningIcon data-testid="language-warning" color="warning" fontSize="small" aria-label={t("Be sure to enable AI post processing when using this language for the best results.")} />
            </Tooltip>
          )}
          <Tooltip title={t("Set up multiple languages with different hotkeys")}>
            <IconButton size="small" aria-label={t("Set up multiple languages with different hotkeys")} onClick={openLanguageDialog}>
              <LanguageIcon fontSize="small" />
            </IconButton>
          </Tooltip>
          <SavedSelect label={t("Dictation language")} value={language} options={options} menuMaxHeight={300} testId="dictation-language-select" onSave={(code) => setPreferredLanguage(code)} />
        </Box>
      }
    />
  );
}

function AdvancedPart() {
  const t = useText();
  const [open, setOpen] = useState(false);
  const realtime = useClientState((s) => s.userPrefs?.realtimeOutputEnabled ?? false);
  const openRouterKeys = useClientState((s) => Object.values(s.apiKeyById).filter((k) => k.provider === "openrouter"));
  return (
    <Box component="section">
      <ButtonBase aria-expanded={open} onClick={() => setOpen(!open)} sx={{ display: "flex", alignItems: "center", gap: 0.5, borderRadius: 1 }}>
        <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 700 }}>
          <Message defaultMessage="Advanced" />
        </Typography>
        <ExpandMoreIcon sx={{ transform: open ? "rotate(180deg)" : "none", transition: "transform 150ms" }} />
      </ButtonBase>
      <Collapse in={open} unmountOnExit>
        {openRouterKeys.length > 0 && (
          <Box sx={{ mt: 1, mb: 2 }}>
            <SettingsSection title={<Message defaultMessage="OpenRouter" />}>
              {openRouterKeys.map((key) => (
                <Box key={key.id} sx={{ px: 2, py: 1.5 }}>
                  {openRouterKeys.length > 1 && <Typography sx={{ fontWeight: 600, mb: 1 }}>{key.name}</Typography>}
                  <OpenRouterKeySettings keyRecord={key} />
                </Box>
              ))}
            </SettingsSection>
          </Box>
        )}
        <SettingsSection>
          <SettingRow
            title={<Message defaultMessage="Real-time output" />}
            description={
              <Message defaultMessage="Stream dictation text as you speak instead of pasting all at once when you stop. Only applies to Verbatim mode with supported providers." />
            }
            control={<SavedSwitch label={t("Real-time output")} checked={realtime} onSave={setRealtimeOutputEnabled} />}
          />
        </SettingsSection>
      </Collapse>
    </Box>
  );
}
