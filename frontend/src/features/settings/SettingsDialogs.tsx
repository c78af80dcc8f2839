// Every dialog of the settings side, mounted once in the main window; each is open while its flag is set.
import { AboutDialog, type UpdateCheck } from "./AboutDialog";
import { AppPasteBindingsDialog } from "./AppPasteBindingsDialog";
import { AssistantModeDialog } from "./AssistantModeDialog";
import { AudioDialog } from "./AudioDialog";
import { ClearLocalDataDialog } from "./ClearLocalDataDialog";
import { DiagnosticsDialog } from "./DiagnosticsDialog";
import { MoreSettingsDialog } from "./MoreSettingsDialog";
import { ProfileDialog } from "./ProfileDialog";
import { ApiKeyList } from "../providers/ApiKeyList";
import { setAgentModeApiKeyId } from "../user/setters";
import { useClientState } from "../../state/store";

/** The assistant's key list: rewriting's keys, its selection stored as the assistant's key. */
function AssistantKeyList() {
  const selected = useClientState((s) => s.settings.agentMode.selectedApiKeyId);
  return <ApiKeyList context="post-processing" selectedApiKeyId={selected} onChange={setAgentModeApiKeyId} />;
}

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
      <AssistantModeDialog apiKeys={<AssistantKeyList />} />
    </>
  );
}
