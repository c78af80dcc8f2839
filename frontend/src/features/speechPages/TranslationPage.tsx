// The translation page: translate every dictation into a target language, with the languages involved
// and the vocabulary that travels with the translation.
import { useNavigate } from "react-router";
import { Message, useText } from "../../i18n/Message";
import { PageColumn, SettingRow, SettingsSection } from "../../kit/Page";
import { SavedSelect, SavedSwitch } from "../../kit/SavedControls";
import { useClientState } from "../../state/store";
import { selectPrimaryDictationLanguage } from "../user/selectors";
import { setTranslationEnabled, setTranslationTargetLanguage } from "../user/setters";
import { KEYBOARD_LAYOUT_CODE, translationNameOf, translationOptions } from "./languageLists";

export function TranslationPage() {
  const t = useText();
  const navigate = useNavigate();
  const enabled = useClientState((s) => s.userPrefs?.translationEnabled ?? false);
  const target = useClientState((s) => s.userPrefs?.translationTargetLanguage ?? null) ?? "en";
  const language = useClientState(selectPrimaryDictationLanguage);
  const nameOf = (code: string) => (code === "auto" ? t("Auto-detect") : translationNameOf(code));
  const from = language === KEYBOARD_LAYOUT_CODE ? t("Keyboard layout") : nameOf(language);
  return (
    <PageColumn
      title={<Message defaultMessage="Translation" />}
      subtitle={
        <Message defaultMessage="Speak one language, type another. Your dictation is transcribed first, then translated, and the translation is what lands in the app you are typing into." />
      }
    >
      <SettingsSection title={<Message defaultMessage="Translate" />} description={<Message defaultMessage="Off means your dictation is pasted in the language you spoke it." />}>
        <SettingRow
          title={<Message defaultMessage="Translate my dictation" />}
          description={<Message defaultMessage="Runs after transcription, on every dictation." />}
          control={<SavedSwitch label={t("Enable translation")} checked={enabled} onSave={setTranslationEnabled} testId="translation-switch" />}
        />
        {enabled && (
          <SettingRow
            title={<Message defaultMessage="Translate to" />}
            description={<Message defaultMessage="The language the text arrives in." />}
            control={
              <SavedSelect
                label={t("Translation target language")}
                value={target}
                minWidth={200}
                menuMaxHeight={300}
                testId="translation-target-select"
                options={translationOptions.map((o) => ({ value: o.code, label: nameOf(o.code) }))}
                onSave={setTranslationTargetLanguage}
              />
            }
          />
        )}
      </SettingsSection>
      <SettingsSection
        title={<Message defaultMessage="The language you speak" />}
        description={
          enabled ? (
            <Message defaultMessage="You dictate in {from}, and it arrives as {to}." values={{ from, to: nameOf(target) }} />
          ) : (
            <Message defaultMessage="You dictate in {from}." values={{ from }} />
          )
        }
      >
        <SettingRow
          title={<Message defaultMessage="Dictation language" />}
          description={<Message defaultMessage="Set on the Transcription page, where the speech-to-text model is chosen." />}
          onClick={() => void navigate("/dashboard/transcription")}
        />
      </SettingsSection>
      <SettingsSection
        title={<Message defaultMessage="Words that shouldn't move" />}
        description={<Message defaultMessage="Your vocabulary travels with the translation, so the terms you care about survive the crossing." />}
      >
        <SettingRow
          title={<Message defaultMessage="Vocabulary" />}
          description={
            <Message defaultMessage="Product names, people, and technical terms that should arrive untranslated — and the ones that must always come out as one particular word in the target language." />
          }
          onClick={() => void navigate("/dashboard/vocabulary")}
        />
      </SettingsSection>
    </PageColumn>
  );
}
