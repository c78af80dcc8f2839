// The layout of every route: the background parts that run beside the pages, and the routed page inside an
// error boundary and a loading boundary, drawn once the start-up has armed the hotkeys.
import { Box, Typography } from "@mui/material";
import { Component, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { startOverlaySync } from "../overlays/overlaySync";
import { Outlet, useLocation } from "react-router";
import { Message } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { ConfettiLayer } from "./ConfettiLayer";
import { DialogHost } from "./DialogHost";
import { HeaderSlotProvider } from "./headerSlot";
import { CentredSpinner } from "./Spinner";
import { UserDataLoader } from "./UserDataLoader";
import { PermissionPoller } from "./PermissionPoller";

export class PageErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    if (this.state.error) {
      return (
        <Box role="alert" sx={{ p: 3 }}>
          <Typography>
            <Message defaultMessage="Something went wrong:" />
          </Typography>
          <Box component="pre" sx={{ whiteSpace: "pre-wrap", color: "error.main" }}>
            {this.state.error.message}
          </Box>
        </Box>
      );
    }
    return this.props.children;
  }
}

/** The longest the page waits for the hotkeys' load before it draws anyway. */
export const START_GATE_MS = 2000;

// Open once the hotkeys' load has ended (their combinations are then on their way to the key listener), or
// START_GATE_MS after the layout mounted; open, it stays open.
function useStartGate(): boolean {
  const loaded = useClientState((s) => s.settings.hotkeysStatus === "success" || s.settings.hotkeysStatus === "error");
  const [late, setLate] = useState(false);
  const opened = useRef(false);
  useEffect(() => {
    const timer = setTimeout(() => setLate(true), START_GATE_MS);
    return () => clearTimeout(timer);
  }, []);
  if (loaded || late) opened.current = true;
  return opened.current;
}

function OverlaySync() {
  useEffect(() => startOverlaySync(), []);
  return null;
}

export function RootLayout() {
  const location = useLocation();
  // The background parts start first and alone: the permission poll that starts the key listener and the
  // user data with the hotkeys share the page's one thread with whatever else runs, so the page, its
  // dialogs and the overlays' publisher (whose pages load only once the hotkeys are synced) wait for the
  // hotkeys' load, and the hotkey works that much sooner after a start. The spinner shows meanwhile.
  const open = useStartGate();
  return (
    <HeaderSlotProvider>
      <PermissionPoller />
      <ConfettiLayer />
      <UserDataLoader />
      {open ? (
        <>
          <OverlaySync />
          <DialogHost />
          <PageErrorBoundary key={location.pathname}>
            <Suspense fallback={<CentredSpinner />}>
              <Outlet />
            </Suspense>
          </PageErrorBoundary>
        </>
      ) : (
        <CentredSpinner />
      )}
    </HeaderSlotProvider>
  );
}
