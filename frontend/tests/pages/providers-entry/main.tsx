// A page that hosts the key list where the speech-to-text and rewriting settings put it, for the page
// tests' pictures until those pages are in the program: the page column of the main window's content area,
// a section around the list, and the snackbar. "?context=post-processing" shows the rewriting list.
import "@fontsource/roboto/400.css";
import "@fontsource/roboto/500.css";
import "@fontsource/roboto/700.css";
import { Box } from "@mui/material";
import { createRoot } from "react-dom/client";
import { AppThemeProvider } from "../../../src/features/app/theme";
import { SnackbarView } from "../../../src/features/app/SnackbarView";
import { ApiKeyList, type KeyContext } from "../../../src/features/providers/ApiKeyList";
import { setPostProcessingApiKeyId, setTranscriptionApiKeyId } from "../../../src/features/user/setters";
import { refreshUserAndPreferences } from "../../../src/features/user/userActions";
import { LocaleProvider, Message } from "../../../src/i18n/Message";
import { localeConfig } from "../../../src/i18n/locale";
import { PageColumn, SettingsSection } from "../../../src/kit/Page";
import { initClientStore, useClientState } from "../../../src/state/store";
import { setWindowKind } from "../../../src/state/windowKind";

setWindowKind("main");
initClientStore({ persist: false });
const context = (new URLSearchParams(location.search).get("context") ?? "transcription") as KeyContext;

function Host() {
  const selected = useClientState((s) =>
    context === "transcription" ? s.settings.aiTranscription.selectedApiKeyId : s.settings.aiPostProcessing.selectedApiKeyId,
  );
  return (
    <Box sx={{ position: "fixed", inset: 0, overflowY: "auto", bgcolor: "background.default" }}>
      <PageColumn title={<Message defaultMessage={context === "transcription" ? "Transcription" : "Settings"} />}>
        <SettingsSection title={context === "transcription" ? "Speech to text" : "Rewriting"}>
          <Box sx={{ p: 2 }}>
            <ApiKeyList
              context={context}
              selectedApiKeyId={selected}
              onChange={context === "transcription" ? setTranscriptionApiKeyId : setPostProcessingApiKeyId}
            />
          </Box>
        </SettingsSection>
      </PageColumn>
    </Box>
  );
}

void refreshUserAndPreferences().finally(() => {
  createRoot(document.getElementById("root")!).render(
    <LocaleProvider config={localeConfig()}>
      <AppThemeProvider>
        <SnackbarView />
        <Host />
      </AppThemeProvider>
    </LocaleProvider>,
  );
});
