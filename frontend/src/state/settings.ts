// Store changes of the speech-to-text, rewriting and assistant choices in the settings slice (their saved
// form is in the preferences).
import type { SettingsState } from "./clientState";
import { updateState } from "./store";

export type TranscriptionChoice = Pick<
  SettingsState["aiTranscription"],
  "mode" | "selectedApiKeyId" | "device" | "modelSize" | "gpuEnumerationEnabled"
>;
export type PostProcessingChoice = SettingsState["aiPostProcessing"];
export type AgentModeChoice = SettingsState["agentMode"];

/** The choices as the preferences state them. */
export interface PreferenceChoices {
  aiTranscription: TranscriptionChoice;
  aiPostProcessing: PostProcessingChoice;
  agentMode: AgentModeChoice;
}

export function changeTranscriptionChoice(change: Partial<TranscriptionChoice>): void {
  updateState((state) => void Object.assign(state.settings.aiTranscription, change));
}

export function changePostProcessingChoice(change: Partial<PostProcessingChoice>): void {
  updateState((state) => void Object.assign(state.settings.aiPostProcessing, change));
}

export function changeAgentModeChoice(change: Partial<AgentModeChoice>): void {
  updateState((state) => void Object.assign(state.settings.agentMode, change));
}

/** The dialogs of the settings side, each open exactly while its flag is set. */
export type SettingsDialog = {
  [K in keyof SettingsState]: SettingsState[K] extends boolean ? (K extends `${string}DialogOpen` ? K : never) : never;
}[keyof SettingsState];

export function setSettingsDialogOpen(dialog: SettingsDialog, open: boolean): void {
  updateState((state) => {
    state.settings[dialog] = open;
  });
}

/** The log-on start as last read or asked for, and where its query or change stands. */
export function setAutoLaunch(change: { enabled?: boolean; status: SettingsState["autoLaunchStatus"] }): void {
  updateState((state) => {
    if (change.enabled !== undefined) state.settings.autoLaunchEnabled = change.enabled;
    state.settings.autoLaunchStatus = change.status;
  });
}

// The local models' side of the speech-to-text choice: the devices the servers offer and each size's
// status, download and deletion.
type LocalModelManagement = SettingsState["aiTranscription"]["localModelManagement"];

export function setAvailableDevices(change: { devices?: unknown[]; loading?: boolean }): void {
  updateState((state) => {
    const t = state.settings.aiTranscription;
    if (change.devices !== undefined) t.availableDevices = change.devices;
    if (change.loading !== undefined) t.availableDevicesLoading = change.loading;
  });
}

export function setModelStatuses(change: Partial<Pick<LocalModelManagement, "modelStatuses" | "modelStatusesLoading" | "modelStatusesLoaded">>): void {
  updateState((state) => void Object.assign(state.settings.aiTranscription.localModelManagement, change));
}

/** A size's download progress; null once the download has ended. */
export function setModelDownload(size: string, progress: unknown): void {
  updateState((state) => {
    const downloads = state.settings.aiTranscription.localModelManagement.modelDownloads;
    if (progress === null) delete downloads[size];
    else downloads[size] = progress;
  });
}

export function setModelDeleting(size: string, deleting: boolean): void {
  updateState((state) => {
    const deletes = state.settings.aiTranscription.localModelManagement.modelDeletes;
    if (deleting) deletes[size] = true;
    else delete deletes[size];
  });
}
