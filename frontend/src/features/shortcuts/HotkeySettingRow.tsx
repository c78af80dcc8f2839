// The hotkey setting row of one action: the primary combination (or the platform default), its revert or
// delete button, one field per further combination, "Add another", and the overlap warning. Every capture
// saves at once. Used by the shortcuts dialog, the settings page, the onboarding and the assistant-mode
// dialog.
import DeleteIcon from "@mui/icons-material/DeleteOutlined";
import UndoIcon from "@mui/icons-material/Undo";
import { Box, Button, IconButton, Stack, Tooltip, Typography } from "@mui/material";
import type { ReactNode } from "react";
import { Message, useText } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { deleteHotkey, hasHotkeyOverlap, saveHotkey, savedHotkeysOf } from "../hotkeys/hotkeyActions";
import { platformDefaults } from "../hotkeys/hotkeys";
import { HotkeyField } from "./HotkeyField";

// The place of the revert or delete button beside a field, kept when there is none so the fields line up.
const SLOT = { width: 34, display: "flex", justifyContent: "center" } as const;

const sameKeys = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((k, i) => k === b[i]);

export function HotkeySettingRow({ actionName, title, description }: { actionName: string; title: ReactNode; description?: ReactNode }) {
  const t = useText();
  const saved = useClientState((s) => savedHotkeysOf(s, actionName));
  const overlap = useClientState((s) => hasHotkeyOverlap(s, actionName));
  const defaults = platformDefaults(actionName);
  const [primary, ...extras] = saved;
  const primaryKeys = primary ? primary.keys : (defaults[0] ?? []);
  const showRevert = primary !== undefined && defaults.length > 0 && !defaults.some((d) => sameKeys(d, primary.keys));
  const showDelete = primary !== undefined && defaults.length === 0;

  return (
    <Box data-testid={`hotkey-row-${actionName}`} sx={{ display: "flex", alignItems: "flex-start", gap: 2, px: 2, py: 1.5 }}>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography sx={{ fontWeight: 600 }}>{title}</Typography>
        {description && (
          <Typography variant="body2" color="text.secondary">
            {description}
          </Typography>
        )}
        {overlap && (
          <Typography data-testid="hotkey-overlap" variant="caption" component="p" sx={{ mt: 0.5, color: "warning.main" }}>
            <Message defaultMessage="This shortcut overlaps with another. One may trigger both actions." />
          </Typography>
        )}
      </Box>
      <Stack spacing={1} sx={{ flexShrink: 0, alignItems: "flex-end" }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
          <HotkeyField value={primaryKeys} onChange={(keys) => void saveHotkey(actionName, primary?.id, keys)} label={t("Hotkey")} />
          <Box sx={SLOT}>
            {showRevert && (
              <Tooltip title={t("Revert to default hotkey")}>
                <IconButton size="small" aria-label={t("Revert to default hotkey")} onClick={() => void saveHotkey(actionName, primary.id, defaults[0])}>
                  <UndoIcon fontSize="small" />
                </IconButton>
              </Tooltip>
            )}
            {showDelete && (
              <IconButton size="small" aria-label={t("Delete hotkey")} onClick={() => void deleteHotkey(primary.id)}>
                <DeleteIcon fontSize="small" />
              </IconButton>
            )}
          </Box>
        </Box>
        {extras.map((extra) => (
          <Box key={extra.id} sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
            <HotkeyField value={extra.keys} onChange={(keys) => void saveHotkey(actionName, extra.id, keys)} label={t("Hotkey")} />
            <Box sx={SLOT}>
              <IconButton size="small" aria-label={t("Delete hotkey")} onClick={() => void deleteHotkey(extra.id)}>
                <DeleteIcon fontSize="small" />
              </IconButton>
            </Box>
          </Box>
        ))}
        {(saved.length > 0 || defaults.length > 0) && (
          <Button size="small" onClick={() => void saveHotkey(actionName)} sx={{ mr: "34px" }}>
            <Message defaultMessage="Add another" />
          </Button>
        )}
      </Stack>
    </Box>
  );
}
