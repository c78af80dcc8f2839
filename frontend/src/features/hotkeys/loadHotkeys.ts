// Loads the stored hotkeys into the store.
import { getHotkeyRepository } from "../../repos/recordRepositories";
import { showErrorSnackbar } from "../../state/notices";
import { updateState } from "../../state/store";
import { syncHotkeyCombos } from "./hotkeys";

export async function loadHotkeys(): Promise<void> {
  updateState((state) => {
    state.settings.hotkeysStatus = "loading";
  });
  try {
    const hotkeys = await getHotkeyRepository().listHotkeys();
    updateState((state) => {
      for (const hotkey of hotkeys) state.hotkeyById[hotkey.id] = hotkey;
      state.settings.hotkeyIds = hotkeys.map((h) => h.id);
      state.settings.hotkeysStatus = "success";
    });
    void syncHotkeyCombos();
  } catch (error) {
    console.error("Failed to load hotkeys", error);
    updateState((state) => {
      state.settings.hotkeysStatus = "error";
    });
    showErrorSnackbar("Failed to load hotkeys. Please try again.");
  }
}
