// "Permissions needed": blocks the dashboard while the microphone or the accessibility permission is known
// and not granted, and asks for a restart once a missing one was granted while the dashboard was shown.
// On Linux both checks answer "authorized", so it stays closed.
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import CancelIcon from "@mui/icons-material/Cancel";
import HelpIcon from "@mui/icons-material/HelpOutlineOutlined";
import { Alert, Box, Button, Chip, Dialog, DialogContent, DialogTitle, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message } from "../../i18n/Message";
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";
import { putPermissions } from "../../state/background";
import { getState, useClientState } from "../../state/store";
import type { PermissionStatus } from "../../types/records";
import { markGotStarted } from "../user/setters";

type Kind = "microphone" | "accessibility";
const granted = (p: PermissionStatus | null) => p?.state === "authorized";

const KINDS: { kind: Kind; title: TextDescriptor; instruction: TextDescriptor; description: TextDescriptor; failure: string }[] = [
  {
    kind: "microphone",
    title: defineMessage("Microphone access"),
    instruction: defineMessage("Settings → Privacy & security → Microphone"),
    description: defineMessage("Allows Rarova to capture audio from your microphone for transcription."),
    failure: "Failed to request microphone permission",
  },
  {
    kind: "accessibility",
    title: defineMessage("Accessibility"),
    instruction: defineMessage("No additional permission required on Linux."),
    description: defineMessage("Lets you trigger dictation hotkeys while using other applications."),
    failure: "Failed to request accessibility permission",
  },
];

function stateLabel(p: PermissionStatus | null): TextDescriptor {
  if (!p) return defineMessage("Checking");
  switch (p.state) {
    case "authorized":
      return defineMessage("Authorized");
    case "not-determined":
      return defineMessage("Awaiting approval");
    case "restricted":
      return defineMessage("Restricted by system");
    default:
      return defineMessage("Not authorized");
  }
}

function PermissionRow({ entry, status }: { entry: (typeof KINDS)[number]; status: PermissionStatus | null }) {
  const [requesting, setRequesting] = useState(false);
  const request = async () => {
    setRequesting(true);
    try {
      const answer = await invokeCommand(entry.kind === "microphone" ? "request_microphone_permission" : "request_accessibility_permission");
      const { microphone, accessibility } = getState().permissions;
      if (entry.kind === "microphone") putPermissions(answer, accessibility);
      else putPermissions(microphone, answer);
    } catch (error) {
      getLogger().error(entry.failure, error);
    } finally {
      setRequesting(false);
    }
  };
  const icon = !status ? (
    <HelpIcon sx={{ fontSize: 28, color: "text.secondary" }} />
  ) : granted(status) ? (
    <CheckCircleIcon sx={{ fontSize: 28, color: "success.main" }} />
  ) : (
    <CancelIcon sx={{ fontSize: 28, color: "error.main" }} />
  );
  return (
    <Box data-testid={`permission-${entry.kind}`} sx={{ display: "flex", gap: 2, alignItems: "flex-start", py: 1.5 }}>
      {icon}
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <Typography sx={{ fontWeight: 600 }}>
            <Message descriptor={entry.title} />
          </Typography>
          <Chip size="small" color={!status ? "default" : granted(status) ? "success" : "error"} label={<Message descriptor={stateLabel(status)} />} />
        </Box>
        <Typography variant="body2" color="text.secondary">
          <Message descriptor={entry.instruction} />
        </Typography>
        <Typography variant="body2">
          <Message descriptor={entry.description} />
        </Typography>
      </Box>
      <Button variant="outlined" size="small" disabled={requesting || granted(status)} onClick={() => void request()}>
        <Message defaultMessage="Enable" />
      </Button>
    </Box>
  );
}

export function PermissionsDialog() {
  const permissions = useClientState((s) => s.permissions);
  const ready = permissions.microphone !== null && permissions.accessibility !== null;
  const blocked = ready && (!granted(permissions.microphone) || !granted(permissions.accessibility));
  const allGranted = ready && !blocked;
  // Set once a kind went from known-but-not-granted to granted while this view was shown; lasts until the restart.
  const [restartNeeded, setRestartNeeded] = useState(false);
  const previous = useRef(permissions);
  useEffect(() => {
    for (const kind of ["microphone", "accessibility"] as const) {
      const before = previous.current[kind];
      if (before && !granted(before) && granted(permissions[kind])) setRestartNeeded(true);
    }
    previous.current = permissions;
  }, [permissions]);
  const blocking = blocked;
  const wasBlocking = useRef(false);
  useEffect(() => {
    if (blocking && !wasBlocking.current) void markGotStarted().catch(() => undefined);
    wasBlocking.current = blocking;
  }, [blocking]);
  const restartView = allGranted && restartNeeded;
  const restart = () =>
    invokeCommand("plugin:process|restart").catch((error: unknown) => getLogger().error("Failed to restart application", error));
  return (
    <Dialog open={blocking || restartView} slotProps={{ backdrop: { sx: { backdropFilter: "blur(6px)" } } }} maxWidth="sm" fullWidth data-testid="permissions-dialog">
      <DialogTitle>
        <Message defaultMessage="Permissions needed" />
      </DialogTitle>
      <DialogContent>
        <Typography sx={{ mb: 1 }}>
          <Message defaultMessage="Rarova is an AI dictation tool. It needs microphone and accessibility access in order to function properly." />
        </Typography>
        {KINDS.map((entry) => (
          <PermissionRow key={entry.kind} entry={entry} status={permissions[entry.kind]} />
        ))}
        {restartView && (
          <Alert
            severity="info"
            sx={{ mt: 1 }}
            action={
              <Button color="inherit" size="small" onClick={() => void restart()}>
                <Message defaultMessage="Restart" />
              </Button>
            }
          >
            <Message defaultMessage="Please restart the application for the new permissions to take effect." />
          </Alert>
        )}
      </DialogContent>
    </Dialog>
  );
}
