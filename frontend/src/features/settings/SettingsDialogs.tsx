// Every dialog of the settings side, mounted once in the main window; each is open while its flag is set.
import { AboutDialog, type Brand, type UpdateCheck } from "./AboutDialog";
import { AppPasteBindingsDialog } from "./AppPasteBindingsDialog";
import { AssistantModeDialog } from "./AssistantModeDialog";
import { AudioDialog } from "./AudioDialog";
import { ClearLocalDataDialog } from "./ClearLocalDataDialog";
import { DiagnosticsDialog } from "./DiagnosticsDialog";
import { MoreSettingsDialog } from "./MoreSettingsDialog";
import { ProfileDialog } from "./ProfileDialog";

export function SettingsDialogs({ checkForUpdates, brand }: { checkForUpdates?: UpdateCheck; brand?: Brand }) {
  return (
    <>
      <AudioDialog />
      <AppPasteBindingsDialog />
      <MoreSettingsDialog />
      <ProfileDialog />
      <DiagnosticsDialog />
      <ClearLocalDataDialog />
      <AboutDialog checkForUpdates={checkForUpdates} brand={brand} />
      <AssistantModeDialog />
    </>
  );
}
