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
