// "Add trusted device" / "Edit trusted device": a paired device entered by hand.
import { MenuItem, TextField } from "@mui/material";
import { useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { FormDialog, FormTextField } from "../../kit/Dialogs";
import type { PairedRemoteDevice } from "../../types/records";
import { saveTrustedDevice, type TrustedDeviceDraft } from "./multiDeviceActions";

const PLATFORMS = [
  { value: "windows", label: defineMessage("Windows") },
  { value: "macos", label: defineMessage("macOS") },
  { value: "linux", label: defineMessage("Linux") },
] as const;

function draftOf(device: PairedRemoteDevice | null): TrustedDeviceDraft {
  if (!device) return { name: "", deviceId: "", role: "receiver", platform: "windows", address: "", sharedSecret: "" };
  return {
    name: device.name,
    deviceId: device.id,
    role: device.role,
    platform: device.platform,
    address: device.lastKnownAddress ?? "",
    sharedSecret: device.sharedSecret,
  };
}

export function TrustedDeviceDialog({ device, onClose }: { device: PairedRemoteDevice | null; onClose: () => void }) {
  const t = useText();
  const [draft, setDraft] = useState(() => draftOf(device));
  const change = (field: keyof TrustedDeviceDraft) => (event: { target: { value: string } }) => setDraft({ ...draft, [field]: event.target.value });
  const receiver = draft.role === "receiver";
  return (
    <FormDialog
      open
      title={device ? <Message defaultMessage="Edit trusted device" /> : <Message defaultMessage="Add trusted device" />}
      submitLabel={<Message defaultMessage="Save" />}
      onSubmit={() => saveTrustedDevice(draft)}
      onClose={onClose}
      testId="trusted-device-dialog"
    >
      <FormTextField label={t("Device name")} value={draft.name} onChange={change("name")} autoFocus />
      <FormTextField label={t("Device ID")} value={draft.deviceId} onChange={change("deviceId")} />
      <TextField select fullWidth margin="dense" label={t("Role")} value={draft.role} onChange={change("role")}>
        <MenuItem value="receiver">
          <Message defaultMessage="Receiver device" />
        </MenuItem>
        <MenuItem value="sender">
          <Message defaultMessage="Sender device" />
        </MenuItem>
      </TextField>
      <TextField select fullWidth margin="dense" label={t("Platform")} value={draft.platform} onChange={change("platform")}>
        {PLATFORMS.map((p) => (
          <MenuItem key={p.value} value={p.value}>
            <Message descriptor={p.label} />
          </MenuItem>
        ))}
      </TextField>
      <FormTextField
        label={receiver ? t("Receiver address") : t("Sender address (optional)")}
        helperText={receiver ? t("Example: 192.168.1.25:43123") : t("Optional for now. Only receiver targets need an address for delivery.")}
        value={draft.address}
        onChange={change("address")}
      />
      <FormTextField
        label={t("Shared secret")}
        helperText={t("Use the same secret on both the sender and receiver device records.")}
        value={draft.sharedSecret}
        onChange={change("sharedSecret")}
      />
    </FormDialog>
  );
}
