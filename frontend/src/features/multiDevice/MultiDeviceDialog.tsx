// The "Multi-device" dialog: this machine as a receiver (switch, port, invite), as a sender (output switch,
// active receiver, transport test), and the trusted devices.
import { Alert, Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, MenuItem, Paper, Select, Stack, Switch, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { SettingRow, SettingsSection } from "../../kit/Page";
import { SavedSwitch } from "../../kit/SavedControls";
import { formatDateTime } from "../../kit/format";
import { setSettingsDialogOpen } from "../../state/settings";
import { useClientState } from "../../state/store";
import type { PairedRemoteDevice, RemoteReceiverStatus } from "../../types/records";
import { setRemoteReceiverAutoStart, setRemoteTargetDeviceId } from "../user/setters";
import { ImportInviteDialog } from "./ImportInviteDialog";
import {
  applyReceiverPort,
  copyInvite,
  copyText,
  deleteTrustedDevice,
  refreshReceiverStatus,
  sendTransportTest,
  sortedDevices,
  switchReceiver,
  switchRemoteOutput,
} from "./multiDeviceActions";
import { TrustedDeviceDialog } from "./TrustedDeviceDialog";

const STATUS_POLL_MS = 2000;
/** The window class the shell's own windows carry. */
const OWN_WINDOW_CLASS = "rarova";

function ReceiverStatusLines({ status }: { status: RemoteReceiverStatus }) {
  const ownWindow = status.lastTargetClassName?.toLowerCase() === OWN_WINDOW_CLASS;
  const noField = status.lastTargetEditable === false && status.lastDeliveryStatus === "failed";
  return (
    <Box data-testid="receiver-status" sx={{ px: 2, py: 1.5 }}>
      <Typography variant="body2">
        <Message defaultMessage="Device ID: {deviceId}" values={{ deviceId: status.deviceId }} />
      </Typography>
      {status.enabled && (
        <Typography variant="body2">
          <Message defaultMessage="Connect address: {address}:{port}" values={{ address: status.listenAddress || "127.0.0.1", port: status.port ?? "unknown" }} />
        </Typography>
      )}
      {status.lastSenderDeviceId && (
        <Typography variant="body2">
          <Message defaultMessage="Last sender: {senderId}" values={{ senderId: status.lastSenderDeviceId }} />
        </Typography>
      )}
      {status.lastDeliveryStatus && (
        <Typography variant="body2">
          {status.lastDeliveryAt ? (
            <Message defaultMessage="Last delivery: {status} at {timestamp}" values={{ status: status.lastDeliveryStatus, timestamp: formatDateTime(status.lastDeliveryAt) }} />
          ) : (
            <Message defaultMessage="Last delivery: {status}" values={{ status: status.lastDeliveryStatus }} />
          )}
        </Typography>
      )}
      {status.lastError && (
        <Typography variant="body2" color="error">
          <Message defaultMessage="Last error: {message}" values={{ message: status.lastError }} />
        </Typography>
      )}
      {(status.lastTargetClassName || status.lastTargetTitle) && (
        <Typography variant="body2">
          <Message
            defaultMessage="Last target: {className}{title}"
            values={{ className: status.lastTargetClassName || "unknown class", title: status.lastTargetTitle ? ` (${status.lastTargetTitle})` : "" }}
          />
        </Typography>
      )}
      {ownWindow && (
        <Alert severity="warning" sx={{ mt: 1 }}>
          <Message defaultMessage="The last delivery targeted the Rarova window itself. Focus the destination app on the receiver machine before sending text." />
        </Alert>
      )}
      {noField && (
        <Alert severity="warning" sx={{ mt: 1 }}>
          <Message defaultMessage="The last target window was active, but no editable text field was focused. Click back into the destination text field on the receiver machine before sending text." />
        </Alert>
      )}
    </Box>
  );
}

function ReceiverSection({ onImport }: { onImport: () => void }) {
  const t = useText();
  const status = useClientState((s) => s.remoteReceiverStatus);
  const prefs = useClientState((s) => s.userPrefs);
  const savedPort = prefs?.remoteReceiverPort ?? null;
  const savedText = savedPort === null ? "" : String(savedPort);
  const [busy, setBusy] = useState(false);
  const [portText, setPortText] = useState(savedText);
  useEffect(() => setPortText(savedText), [savedText]);
  const enabled = status?.enabled ?? false;

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsSection>
      <SettingRow
        title={<Message defaultMessage="Receive transcript from another device" />}
        description={
          enabled ? (
            <Message defaultMessage="Listening on {address}:{port}. Invite code is ready." values={{ address: status?.listenAddress || "0.0.0.0", port: status?.port ?? "unknown" }} />
          ) : (
            <Message defaultMessage="Enable receiver mode so paired senders can deliver final transcript text locally." />
          )
        }
        control={
          <Switch
            checked={enabled}
            disabled={busy}
            onChange={(_, on) => void run(() => switchReceiver(on))}
            slotProps={{ input: { "aria-label": t("Receive transcript from another device") } as object }}
          />
        }
      />
      {enabled && (
        <SettingRow
          title={<Message defaultMessage="Receiver port" />}
          description={<Message defaultMessage="Leave blank to auto-assign a port, or set a fixed port and apply it immediately. If the receiver is running, Rarova will restart it for you." />}
          control={
            <Box sx={{ display: "flex", gap: 1, alignItems: "center" }}>
              <TextField
                size="small"
                placeholder={t("Auto")}
                value={portText}
                onChange={(e) => setPortText(e.target.value)}
                sx={{ width: 96 }}
                slotProps={{ htmlInput: { "aria-label": t("Receiver port") } }}
              />
              <Button variant="outlined" disabled={busy || portText.trim() === savedText} onClick={() => void run(() => applyReceiverPort(portText))}>
                <Message defaultMessage="Apply" />
              </Button>
            </Box>
          }
        />
      )}
      {enabled && (
        <SettingRow
          title={<Message defaultMessage="Start receiver automatically" />}
          description={<Message defaultMessage="When enabled, Rarova will start the multi-device receiver automatically on launch using the saved receiver port." />}
          control={<SavedSwitch checked={prefs?.remoteReceiverAutoStart ?? false} onSave={setRemoteReceiverAutoStart} label={t("Start receiver automatically")} />}
        />
      )}
      {status && <ReceiverStatusLines status={status} />}
      <Box sx={{ px: 2, py: 1.5 }}>
        <Typography variant="body2" color="text.secondary">
          <Message defaultMessage="Use Copy invite on the receiver machine, then Import invite on the sender machine. Manual trusted-device entry still works as a fallback." />
        </Typography>
        <Box sx={{ display: "flex", gap: 1, mt: 1 }}>
          {enabled && (
            <Button variant="contained" onClick={() => void copyInvite()}>
              <Message defaultMessage="Copy invite" />
            </Button>
          )}
          <Button variant="outlined" onClick={onImport}>
            <Message defaultMessage="Import invite" />
          </Button>
        </Box>
      </Box>
    </SettingsSection>
  );
}

function SenderSection({ devices }: { devices: PairedRemoteDevice[] }) {
  const t = useText();
  const prefs = useClientState((s) => s.userPrefs);
  const receivers = devices.filter((d) => d.role === "receiver");
  const outputOn = prefs?.remoteOutputEnabled ?? false;
  const targetId = prefs?.remoteTargetDeviceId ?? null;
  const active = devices.find((d) => d.id === targetId) ?? null;
  const [testing, setTesting] = useState(false);

  return (
    <SettingsSection>
      <SettingRow
        title={<Message defaultMessage="Send transcript to another device" />}
        description={
          receivers.length > 0 ? (
            <Message defaultMessage="Route finalized dictation to a paired desktop instead of inserting locally." />
          ) : (
            <Message defaultMessage="No paired multi-device targets yet. Pair a receiver before enabling cross-device output." />
          )
        }
        control={<SavedSwitch checked={outputOn} onSave={switchRemoteOutput} label={t("Send transcript to another device")} />}
      />
      {outputOn && (
        <SettingRow
          title={<Message defaultMessage="Active receiver" />}
          description={<Message defaultMessage="Choose which paired desktop should receive finalized dictation when sender mode is enabled." />}
          control={
            <Select
              size="small"
              sx={{ minWidth: 200 }}
              value={active ? active.id : ""}
              displayEmpty
              inputProps={{ "aria-label": t("Active receiver") }}
              onChange={(e) => void setRemoteTargetDeviceId(String(e.target.value)).catch(() => undefined)}
            >
              <MenuItem value="" disabled>
                <Message defaultMessage="Select a paired receiver" />
              </MenuItem>
              {receivers.map((d) => (
                <MenuItem key={d.id} value={d.id}>
                  {d.name}
                </MenuItem>
              ))}
            </Select>
          }
        />
      )}
      {outputOn && active && (
        <Box data-testid="active-receiver" sx={{ px: 2, py: 1.5 }}>
          <Typography variant="body2">
            <Message defaultMessage="Active receiver: {name}" values={{ name: active.name }} />
          </Typography>
          {active.lastKnownAddress && (
            <Typography variant="body2">
              <Message defaultMessage="Receiver address: {address}" values={{ address: active.lastKnownAddress }} />
            </Typography>
          )}
          <Typography variant="body2">
            <Message defaultMessage="Receiver device ID: {deviceId}" values={{ deviceId: active.id }} />
          </Typography>
        </Box>
      )}
      {outputOn && (
        <SettingRow
          title={<Message defaultMessage="Transport test" />}
          description={<Message defaultMessage="Send a fixed test message to the active receiver to verify transport without using dictation." />}
          control={
            <Button
              variant="outlined"
              disabled={!targetId || testing}
              onClick={() => {
                setTesting(true);
                void sendTransportTest().finally(() => setTesting(false));
              }}
            >
              <Message defaultMessage="Send test" />
            </Button>
          }
        />
      )}
    </SettingsSection>
  );
}

function DeviceCard({ device, onEdit }: { device: PairedRemoteDevice; onEdit: () => void }) {
  return (
    <Paper variant="outlined" data-testid="device-card" sx={{ p: 1.5, borderRadius: 2 }}>
      <Typography sx={{ fontWeight: 600 }}>{device.name}</Typography>
      <Typography variant="body2" color="text.secondary">
        <Message defaultMessage="Device ID: {deviceId}" values={{ deviceId: device.id }} />
      </Typography>
      {device.lastKnownAddress && (
        <Typography variant="body2" color="text.secondary">
          <Message defaultMessage="Address: {address}" values={{ address: device.lastKnownAddress }} />
        </Typography>
      )}
      <Typography variant="body2" color="text.secondary">
        <Message defaultMessage="Role: {role} • Platform: {platform}" values={{ role: device.role, platform: device.platform }} />
      </Typography>
      <Box sx={{ display: "flex", flexWrap: "wrap", gap: 0.5, mt: 1 }}>
        <Button size="small" onClick={() => void copyText(device.id, "Device ID copied")}>
          <Message defaultMessage="Copy ID" />
        </Button>
        {device.lastKnownAddress && (
          <Button size="small" onClick={() => void copyText(device.lastKnownAddress ?? "", "Receiver address copied")}>
            <Message defaultMessage="Copy address" />
          </Button>
        )}
        <Button size="small" onClick={() => void copyText(device.sharedSecret, "Shared secret copied")}>
          <Message defaultMessage="Copy secret" />
        </Button>
        <Button size="small" onClick={onEdit}>
          <Message defaultMessage="Edit" />
        </Button>
        <Button size="small" color="error" onClick={() => void deleteTrustedDevice(device)}>
          <Message defaultMessage="Delete" />
        </Button>
      </Box>
    </Paper>
  );
}

export function MultiDeviceDialog() {
  const open = useClientState((s) => s.settings.multiDeviceDialogOpen);
  const byId = useClientState((s) => s.pairedRemoteDeviceById);
  const devices = sortedDevices(byId);
  const [importing, setImporting] = useState(false);
  const [editing, setEditing] = useState<{ device: PairedRemoteDevice | null } | null>(null);

  useEffect(() => {
    if (!open) return;
    // The status follows the receiver while the dialog shows it; a failed refresh waits for the next.
    const refresh = () => void refreshReceiverStatus().catch(() => undefined);
    refresh();
    const timer = setInterval(refresh, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [open]);

  const close = () => setSettingsDialogOpen("multiDeviceDialogOpen", false);
  return (
    <>
      <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="multi-device-dialog">
        <DialogTitle>
          <Message defaultMessage="Multi-device" />
        </DialogTitle>
        <DialogContent>
          <Stack spacing={2}>
            <ReceiverSection onImport={() => setImporting(true)} />
            <SenderSection devices={devices} />
            <SettingsSection>
              <SettingRow
                title={<Message defaultMessage="Trusted devices" />}
                description={<Message defaultMessage="Add a trusted device manually while invite pairing is available as the preferred path. Sender machines add receivers; receiver machines add senders." />}
                control={
                  <Button variant="outlined" onClick={() => setEditing({ device: null })}>
                    <Message defaultMessage="Add device" />
                  </Button>
                }
              />
              {devices.length > 0 && (
                <Stack spacing={1} sx={{ p: 1.5 }}>
                  {devices.map((d) => (
                    <DeviceCard key={d.id} device={d} onEdit={() => setEditing({ device: d })} />
                  ))}
                </Stack>
              )}
            </SettingsSection>
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={close}>
            <Message defaultMessage="Close" />
          </Button>
        </DialogActions>
      </Dialog>
      <ImportInviteDialog open={importing} onClose={() => setImporting(false)} />
      {editing && <TrustedDeviceDialog device={editing.device} onClose={() => setEditing(null)} />}
    </>
  );
}
