// The store's delete action of an API key: the row goes, the store follows, and the speech-to-text and
// rewriting choices are saved as the store now has them.
import { getLogger } from "../../bridge/logger";
import { getApiKeyRepository } from "../../repos/recordRepositories";
import { removeApiKey } from "../../state/apiKeys";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import { errorMessage } from "../../utils/common";
import { updatePreferences } from "../user/userActions";

/**
 * Deletes the key. When it was the selected speech-to-text key, speech to text becomes "local"; when it was
 * the selected rewriting key, rewriting becomes "none" (the assistant's choice is left as it is). A failure
 * shows its message, or "Failed to delete API key.", and passes on; a failed delete leaves everything as it was.
 */
export async function deleteApiKey(id: string): Promise<void> {
  try {
    await getApiKeyRepository().deleteApiKey(id);
    removeApiKey(id);
    await updatePreferences((prefs) => {
      const { aiTranscription, aiPostProcessing } = getState().settings;
      prefs.transcriptionMode = aiTranscription.mode;
      prefs.transcriptionApiKeyId = aiTranscription.selectedApiKeyId;
      prefs.postProcessingMode = aiPostProcessing.mode as typeof prefs.postProcessingMode;
      prefs.postProcessingApiKeyId = aiPostProcessing.selectedApiKeyId;
      // A save of an older choice that landed meanwhile may have put the deleted key back in the store.
      if (prefs.transcriptionApiKeyId === id) {
        prefs.transcriptionApiKeyId = null;
        prefs.transcriptionMode = "local";
      }
      if (prefs.postProcessingApiKeyId === id) {
        prefs.postProcessingApiKeyId = null;
        prefs.postProcessingMode = "none";
      }
    });
  } catch (error) {
    getLogger().error("Failed to delete API key", errorMessage(error));
    showErrorSnackbar((error === undefined || error === null ? "" : errorMessage(error)) || "Failed to delete API key.");
    throw error;
  }
}
