// Text dictated on a paired sender machine: pasted here and added to the history.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import { putTranscriptionFirst } from "../../state/history";
import { showSnackbar, errorText } from "../../state/notices";
import { setRemoteReceiverStatus } from "../../state/remote";
import { getState } from "../../state/store";
import type { Transcription } from "../../types/records";
import { currentUserOf } from "../user/userActions";

export interface RemoteFinalTextPayload {
  senderDeviceId: string;
  eventId?: string;
  text: string;
  mode?: string;
  createdAt?: string;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function insertRemoteText(payload: RemoteFinalTextPayload): Promise<void> {
  const text = (payload?.text ?? "").trim();
  if (text) {
    await pause(20);
    try {
      await invokeCommand("paste", { text: `${text} `, keybind: null });
    } catch (error) {
      showSnackbar(errorText(error), { mode: "error" });
      return;
    }
    if (!getState().userPrefs?.incognitoModeEnabled) {
      const record = {
        id: crypto.randomUUID(),
        createdAt: new Date().toISOString(),
        createdByUserId: currentUserOf(getState())?.id ?? null,
        transcript: text,
        rawTranscript: text,
        sanitizedTranscript: text,
        isDeleted: false,
        modelSize: null,
        inferenceDevice: null,
        transcriptionPrompt: null,
        postProcessPrompt: null,
        transcriptionApiKeyId: null,
        postProcessApiKeyId: null,
        transcriptionMode: null,
        postProcessMode: null,
        postProcessDevice: null,
        transcriptionDurationMs: null,
        postprocessDurationMs: null,
        remoteStatus: "received",
        remoteDeviceId: payload.senderDeviceId,
      } as unknown as Transcription;
      try {
        putTranscriptionFirst(await getTranscriptionRepository().createTranscription(record));
      } catch (error) {
        getLogger().warning(`Failed to store remote transcript: ${String(error)}`);
      }
    }
    showSnackbar("Remote transcript inserted.", { mode: "success" });
  }
  try {
    const status = await invokeCommand("remote_receiver_status", {});
    setRemoteReceiverStatus(status);
  } catch {
    // The status shows again at its next refresh.
  }
}
