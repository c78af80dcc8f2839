// Every dialog of the settings side, mounted once in the main window; each is open while its flag is set.
import { AboutDialog, type UpdateCheck } from "./AboutDialog";
import { AppPasteBindingsDialog } from "./AppPasteBindingsDialog";
import { AssistantModeDialog } from "./AssistantModeDialog";
import { AudioDialog } from "./AudioDialog";
import { ClearLocalDataDialog } from "./ClearLocalDataDialog";
import { DiagnosticsDialog } from "./DiagnosticsDialog";
import { MoreSettingsDialog } from "./MoreSettingsDialog";
import { ProfileDialog } from "./ProfileDialog";

export function SettingsDialogs({ checkForUpdates }: { checkForUpdates?: UpdateCheck }) {
  return (
    <>
      <AudioDialog />
      <AppPasteBindingsDialog />
      <MoreSettingsDialog />
      <ProfileDialog />
      <DiagnosticsDialog />
      <ClearLocalDataDialog />
      <AboutDialog checkForUpdates={checkForUpdates} />
      <AssistantModeDialog />
    </>
  );
}
