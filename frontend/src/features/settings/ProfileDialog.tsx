// The profile dialog: the user's name, filled from the store each time it opens and saved trimmed.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle, TextField } from "@mui/material";
import { useEffect, useState } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { setUserName } from "../user/setters";
import { currentUserOf } from "../user/userActions";
import { useDialogFlag } from "./SettingsDialogFrame";

export function ProfileDialog() {
  const t = useText();
  const [open, close] = useDialogFlag("profileDialogOpen");
  const user = useClientState(currentUserOf);
  const storedName = user?.name ?? "";
  const [name, setName] = useState(storedName);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (open) setName(storedName);
    // Only an opening resets the field; a store change while it is open leaves the typed text alone.
  }, [open]);
  const trimmed = name.trim();
  const canSave = Boolean(user) && !saving && trimmed !== "" && trimmed !== storedName.trim();
  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    try {
      await setUserName(trimmed);
      close();
    } catch (error) {
      getLogger().error("Failed to save username", error);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={open} onClose={() => !saving && close()} maxWidth="xs" fullWidth data-testid="profile-dialog">
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <DialogTitle>
          <Message defaultMessage="My profile" />
        </DialogTitle>
        <DialogContent>
          <TextField
            autoFocus
            fullWidth
            margin="dense"
            label={t("Username")}
            helperText={t("Used to sign things like emails and stuff")}
            value={name}
            disabled={!user || saving}
            onChange={(event) => setName(event.target.value)}
          />
        </DialogContent>
        <DialogActions>
          <Button onClick={close} disabled={saving}>
            <Message defaultMessage="Cancel" />
          </Button>
          <Button type="submit" variant="contained" disabled={!canSave}>
            <Message defaultMessage="Save" />
          </Button>
        </DialogActions>
      </form>
    </Dialog>
  );
}
