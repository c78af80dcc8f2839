// The layout of every route: the background parts that run beside the pages, and the routed page inside an
// error boundary and a loading boundary.
import { Box, Typography } from "@mui/material";
import { Component, Suspense, useEffect, type ReactNode } from "react";
import { startOverlaySync } from "../overlays/overlaySync";
import { Outlet, useLocation } from "react-router";
import { Message } from "../../i18n/Message";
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

export function RootLayout() {
  const location = useLocation();
  useEffect(() => startOverlaySync(), []);
  return (
    <HeaderSlotProvider>
      <PermissionPoller />
      <ConfettiLayer />
      <UserDataLoader />
      <DialogHost />
      <PageErrorBoundary key={location.pathname}>
        <Suspense fallback={<CentredSpinner />}>
          <Outlet />
        </Suspense>
      </PageErrorBoundary>
    </HeaderSlotProvider>
  );
}
