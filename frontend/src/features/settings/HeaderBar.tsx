// The header bar's parts of the settings side: the multi-device status chips on the left, and the profile
// button with its menu on the right.
import PersonIcon from "@mui/icons-material/PersonOutlined";
import { Avatar, Box, Button, Chip, Menu, MenuItem, Tooltip } from "@mui/material";
import { useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { setSettingsDialogOpen } from "../../state/settings";
import { useClientState } from "../../state/store";
import { selectOnboarded, selectUserName } from "../user/selectors";

/** The initials of a name: the first letters of its first and last words, or of its only word. */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "";
  const first = [...words[0]][0] ?? "";
  const last = words.length > 1 ? ([...words[words.length - 1]][0] ?? "") : "";
  return (first + last).toUpperCase();
}

export function HeaderStatusChips() {
  const t = useText();
  const sendingTo = useClientState((s) => {
    const prefs = s.userPrefs;
    if (!prefs?.remoteOutputEnabled || !prefs.remoteTargetDeviceId) return null;
    return s.pairedRemoteDeviceById[prefs.remoteTargetDeviceId]?.name ?? null;
  });
  const receiving = useClientState((s) => s.remoteReceiverStatus?.enabled ?? false);
  if (sendingTo === null && !receiving) return null;
  return (
    <Box sx={{ display: { xs: "none", sm: "flex" }, gap: 1 }} data-testid="header-status">
      {sendingTo !== null && (
        <Tooltip title={t("Sending to {name}", { name: sendingTo })}>
          <Chip size="small" color="primary" variant="outlined" label={<Message defaultMessage="Sender" />} data-testid="chip-sender" />
        </Tooltip>
      )}
      {receiving && (
        <Tooltip title={t("Receiver is listening for remote transcripts")}>
          <Chip size="small" color="success" variant="outlined" label={<Message defaultMessage="Receiver" />} data-testid="chip-receiver" />
        </Tooltip>
      )}
    </Box>
  );
}

export function ProfileButton() {
  const onboarded = useClientState(selectOnboarded);
  const name = useClientState(selectUserName);
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  if (!onboarded) return null;
  const initials = initialsOf(name);
  return (
    <>
      <Button
        color="inherit"
        data-testid="profile-button"
        onClick={(event) => setAnchor(event.currentTarget)}
        sx={{ textTransform: "none", gap: 1, minWidth: 0 }}
        aria-haspopup="menu"
      >
        <Avatar sx={{ width: 28, height: 28, fontSize: "0.8rem", bgcolor: "primary.main" }}>{initials || <PersonIcon fontSize="small" />}</Avatar>
        {name && (
          <Box component="span" sx={{ maxWidth: 160, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", display: { xs: "none", sm: "inline" } }}>
            {name}
          </Box>
        )}
      </Button>
      <Menu anchorEl={anchor} open={anchor !== null} onClose={() => setAnchor(null)} anchorOrigin={{ vertical: "bottom", horizontal: "right" }} transformOrigin={{ vertical: "top", horizontal: "right" }}>
        <MenuItem
          onClick={() => {
            setAnchor(null);
            setSettingsDialogOpen("profileDialogOpen", true);
          }}
        >
          <Message defaultMessage="My profile" />
        </MenuItem>
      </Menu>
    </>
  );
}
