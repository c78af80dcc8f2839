// Further switches: incognito mode and its stats, the update window, the pill's visibility and the tone mode.
import { Message, useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { SavedSelect, SavedSwitch, type SelectOption } from "../../kit/SavedControls";
import { SettingRow } from "../../kit/Page";
import { useClientState } from "../../state/store";
import type { DictationPillVisibility } from "../../types/records";
import { effectiveStylingMode, mayChangeStylingMode } from "../enterprise/enterprise";
import {
  setDictationPillVisibility,
  setIgnoreUpdateDialog,
  setIncognitoModeEnabled,
  setIncognitoModeIncludeInStats,
  setStylingMode,
} from "../user/setters";
import { currentUserOf } from "../user/userActions";
import { SettingsDialogFrame } from "./SettingsDialogFrame";

const PILL_VISIBILITY = [
  { value: "persistent", label: defineMessage("Persistent") },
  { value: "while_active", label: defineMessage("While active") },
  { value: "hidden", label: defineMessage("Hidden") },
] as const;

const TONE_MODES = [
  { value: "app", label: defineMessage("Based on app") },
  { value: "manual", label: defineMessage("Manual") },
] as const;

const pillVisibilityOf = (value: string | null | undefined): DictationPillVisibility =>
  value === "persistent" || value === "hidden" ? value : "while_active";

export function MoreSettingsDialog() {
  const t = useText();
  const prefs = useClientState((s) => s.userPrefs);
  const stylingChangeable = useClientState(mayChangeStylingMode);
  const stylingMode = useClientState((s) => effectiveStylingMode(s, currentUserOf(s)?.stylingMode));
  const incognito = prefs?.incognitoModeEnabled ?? false;
  const pillOptions: SelectOption<DictationPillVisibility>[] = PILL_VISIBILITY.map((o) => ({ value: o.value, label: t(o.label) }));
  const toneOptions: SelectOption<"app" | "manual">[] = TONE_MODES.map((o) => ({ value: o.value, label: t(o.label) }));
  return (
    <SettingsDialogFrame flag="moreSettingsDialogOpen" title={<Message defaultMessage="More settings" />} testId="more-settings-dialog">
      <SettingRow
        title={<Message defaultMessage="Incognito mode" />}
        description={<Message defaultMessage="When enabled, Rarova will not save transcription history or audio snapshots." />}
        control={<SavedSwitch checked={incognito} onSave={setIncognitoModeEnabled} label={t("Incognito mode")} testId="incognito-switch" />}
      />
      {incognito && (
        <SettingRow
          title={<Message defaultMessage="Include incognito in stats" />}
          description={<Message defaultMessage="If enabled, words dictated in incognito mode will still count toward your usage statistics." />}
          control={
            <SavedSwitch
              checked={prefs?.incognitoModeIncludeInStats ?? false}
              onSave={setIncognitoModeIncludeInStats}
              label={t("Include incognito in stats")}
              testId="incognito-stats-switch"
            />
          }
        />
      )}
      <SettingRow
        title={<Message defaultMessage="Automatically show updates" />}
        description={<Message defaultMessage="Automatically open the update window when a new version is available." />}
        control={
          <SavedSwitch
            checked={!(prefs?.ignoreUpdateDialog ?? false)}
            onSave={(checked) => setIgnoreUpdateDialog(!checked)}
            label={t("Automatically show updates")}
            testId="show-updates-switch"
          />
        }
      />
      <SettingRow
        title={<Message defaultMessage="Dictation pill visibility" />}
        description={<Message defaultMessage="Control when the dictation pill is shown on screen." />}
        control={
          <SavedSelect
            value={pillVisibilityOf(prefs?.dictationPillVisibility)}
            options={pillOptions}
            onSave={setDictationPillVisibility}
            minWidth={150}
            testId="pill-visibility-select"
          />
        }
      />
      {stylingChangeable && (
        <SettingRow
          title={<Message defaultMessage="Tone mode" />}
          description={<Message defaultMessage="Choose how to switch between tones." />}
          control={
            <SavedSelect
              value={stylingMode === "manual" ? "manual" : "app"}
              options={toneOptions}
              onSave={setStylingMode}
              minWidth={150}
              testId="tone-mode-select"
            />
          }
        />
      )}
    </SettingsDialogFrame>
  );
}
