// The settings page: the general rows that open the settings dialogs, the advanced links, and the danger
// zone (absent on an enterprise installation).
import OpenInNewIcon from "@mui/icons-material/OpenInNew";
import { Switch } from "@mui/material";
import { Message, useText } from "../../i18n/Message";
import { PageColumn, SettingRow, SettingsSection } from "../../kit/Page";
import { setSettingsDialogOpen, type SettingsDialog } from "../../state/settings";
import { useClientState } from "../../state/store";
import { multiDeviceAllowed } from "../enterprise/enterprise";
import { setAutostart } from "./autostart";
import { openInBrowser, PRIVACY_URL, TERMS_URL } from "./links";

const open = (dialog: SettingsDialog) => () => setSettingsDialogOpen(dialog, true);
const external = <OpenInNewIcon fontSize="small" sx={{ color: "text.secondary" }} />;

export function SettingsPage() {
  const t = useText();
  const autoLaunchEnabled = useClientState((s) => s.settings.autoLaunchEnabled);
  const autoLaunchLoading = useClientState((s) => s.settings.autoLaunchStatus === "loading");
  const pasteKeybinds = useClientState((s) => s.supportsPasteKeybinds);
  const multiDevice = useClientState(multiDeviceAllowed);
  const enterprise = useClientState((s) => s.isEnterprise);
  return (
    <PageColumn title={<Message defaultMessage="Settings" />}>
      <SettingsSection title={<Message defaultMessage="General" />}>
        <SettingRow
          title={<Message defaultMessage="Start on system startup" />}
          control={
            <Switch
              checked={autoLaunchEnabled}
              disabled={autoLaunchLoading}
              onChange={(_, checked) => void setAutostart(checked)}
              slotProps={{ input: { "aria-label": t("Start on system startup"), "data-testid": "autostart-switch" } as object }}
            />
          }
        />
        <SettingRow testId="row-microphone" title={<Message defaultMessage="Microphone" />} onClick={open("microphoneDialogOpen")} />
        <SettingRow testId="row-audio" title={<Message defaultMessage="Audio" />} onClick={open("audioDialogOpen")} />
        <SettingRow testId="row-shortcuts" title={<Message defaultMessage="Hotkey shortcuts" />} onClick={open("shortcutsDialogOpen")} />
        <SettingRow testId="row-diagnostics" title={<Message defaultMessage="Diagnostics" />} onClick={open("diagnosticsDialogOpen")} />
        {pasteKeybinds && (
          <SettingRow testId="row-paste-bindings" title={<Message defaultMessage="App paste bindings" />} onClick={open("appKeybindingsDialogOpen")} />
        )}
        {multiDevice && <SettingRow testId="row-multi-device" title={<Message defaultMessage="Multi-device" />} onClick={open("multiDeviceDialogOpen")} />}
        <SettingRow testId="row-more-settings" title={<Message defaultMessage="More settings" />} onClick={open("moreSettingsDialogOpen")} />
      </SettingsSection>
      <SettingsSection title={<Message defaultMessage="Advanced" />} description={<Message defaultMessage="Manage your account preferences and settings." />}>
        <SettingRow testId="row-about" title={<Message defaultMessage="About" />} onClick={open("aboutDialogOpen")} />
        <SettingRow testId="row-terms" title={<Message defaultMessage="Terms & conditions" />} onClick={() => void openInBrowser(TERMS_URL)} endIcon={external} />
        <SettingRow testId="row-privacy" title={<Message defaultMessage="Privacy policy" />} onClick={() => void openInBrowser(PRIVACY_URL)} endIcon={external} />
      </SettingsSection>
      {!enterprise && (
        <SettingsSection
          title={<Message defaultMessage="Danger zone" />}
          description={<Message defaultMessage="Be careful with these actions. They can have significant consequences for your account." />}
        >
          <SettingRow
            testId="row-clear-local-data"
            title={<Message defaultMessage="Clear local data" />}
            onClick={open("clearLocalDataDialogOpen")}
          />
        </SettingsSection>
      )}
    </PageColumn>
  );
}
