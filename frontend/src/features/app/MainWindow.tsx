// The main window: title-bar sync, the snackbar, the background components, and the router once the
// start-up loads are done (a spinner until then).
import { Box } from "@mui/material";
import { useEffect, useState } from "react";
import { RouterProvider } from "react-router";
import { getState, useClientState } from "../../state/store";
import { devContextMenuAllowed } from "../enterprise/enterprise";
import { AppBackgroundController } from "./AppBackgroundController";
import { LegacyFlagMigration } from "./LegacyFlagMigration";
import { DictationControllerView } from "../dictation/DictationControllerView";
import { setConversationOpener } from "../dictation/dictationController";
import { loadChatMessages } from "../../state/chats";
import { createAppRouter } from "./routes";
import { SnackbarView } from "./SnackbarView";
import { CentredSpinner } from "./Spinner";
import { TitlebarSync } from "./TitlebarSync";
import { UpdateDialog } from "../updates";

type AppRouter = ReturnType<typeof createAppRouter>;

export function MainWindow({ router }: { router?: AppRouter }) {
  const initialized = useClientState((s) => s.initialized);
  const [appRouter] = useState(() => router ?? createAppRouter());
  useEffect(() => {
    // The pill's "open in the main window" and the open-chat hotkey land on the chats page.
    setConversationOpener(async (id) => {
      await loadChatMessages(id);
      await appRouter.navigate(`/dashboard/chats?id=${encodeURIComponent(id)}`);
    });
  }, [appRouter]);
  useEffect(() => {
    // An organisation policy can take the web view's developer context menu away.
    const onContextMenu = (event: MouseEvent) => {
      if (!devContextMenuAllowed(getState())) event.preventDefault();
    };
    window.addEventListener("contextmenu", onContextMenu);
    return () => window.removeEventListener("contextmenu", onContextMenu);
  }, []);
  return (
    <>
      <TitlebarSync />
      <SnackbarView />
      <AppBackgroundController />
      <UpdateDialog />
      <LegacyFlagMigration />
      <DictationControllerView />
      <Box sx={{ position: "fixed", inset: 0, overflow: "hidden", display: "flex" }}>
        {initialized ? <RouterProvider router={appRouter} /> : <CentredSpinner />}
      </Box>
    </>
  );
}
