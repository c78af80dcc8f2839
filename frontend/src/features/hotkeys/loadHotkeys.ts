// Loads the stored hotkeys into the store.
import { getHotkeyRepository } from "../../repos/recordRepositories";
import { showErrorSnackbar } from "../../state/notices";
import { markHotkeysFailed, markHotkeysLoading, putLoadedHotkeys } from "../../state/hotkeys";
import { syncHotkeyCombos } from "./hotkeys";

export async function loadHotkeys(): Promise<void> {
  markHotkeysLoading();
  try {
    const hotkeys = await getHotkeyRepository().listHotkeys();
    putLoadedHotkeys(hotkeys);
    void syncHotkeyCombos();
  } catch (error) {
    console.error("Failed to load hotkeys", error);
    markHotkeysFailed();
    showErrorSnackbar("Failed to load hotkeys. Please try again.");
  }
}
