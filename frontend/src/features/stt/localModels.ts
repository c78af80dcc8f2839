// What the settings pages use of the local transcription servers: the manager and its records.
export { getLocalTranscriptionManager } from "./local/manager";
export { LOCAL_MODELS, type DownloadJob, type LocalDevice, type ModelStatus } from "./local/client";
