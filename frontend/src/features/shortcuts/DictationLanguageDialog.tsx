// The dictation-language dialog: the primary language with the dictation hotkey, then further languages
// each with a hotkey of its own. Edits change the rows only; "Save" stores them all.
import AddIcon from "@mui/icons-material/Add";
import DeleteIcon from "@mui/icons-material/DeleteOutlined";
import { Alert, Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, MenuItem, Select, Stack, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { resolveUiLocale } from "../../i18n/locale";
import { setSettingsDialogOpen } from "../../state/settings";
import { getState, useClientState } from "../../state/store";
import { languageRowsOf, saveDictationLanguages, type LanguageRow } from "../hotkeys/hotkeyActions";
import { dictationLanguageOptions, KEYBOARD_LAYOUT_CODE } from "../language/languages";
import { currentUserOf } from "../user/userActions";
import { HotkeyField } from "./HotkeyField";

/** Whether two rows with keys have one key set inside the other (exact names). */
export function rowsOverlap(rows: readonly LanguageRow[]): boolean {
  const sets = rows.filter((r) => r.keys.length > 0).map((r) => new Set(r.keys));
  for (let i = 0; i < sets.length; i++)
    for (let j = i + 1; j < sets.length; j++) {
      const [a, b] = sets[i].size <= sets[j].size ? [sets[i], sets[j]] : [sets[j], sets[i]];
      if ([...a].every((k) => b.has(k))) return true;
    }
  return false;
}

/** The language of a new row: the first listed one no row uses, else the first of the list. */
export function nextFreeLanguage(rows: readonly LanguageRow[]): string {
  const used = new Set(rows.map((r) => r.language));
  return dictationLanguageOptions.find((o) => !used.has(o.code))?.code ?? dictationLanguageOptions[0].code;
}

function LanguageSelect({ value, onChange }: { value: string; onChange: (code: string) => void }) {
  const t = useText();
  return (
    <Select
      size="small"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      inputProps={{ "aria-label": t("Language") }}
      MenuProps={{ slotProps: { paper: { sx: { maxHeight: 300 } } } }}
      sx={{ flex: 1, minWidth: 0 }}
    >
      <MenuItem value={KEYBOARD_LAYOUT_CODE}>
        <Message defaultMessage="Keyboard layout" />
      </MenuItem>
      {dictationLanguageOptions.map((o) => (
        <MenuItem key={o.code} value={o.code}>
          {o.code === "auto" ? <Message defaultMessage="Auto-detect" /> : o.name}
        </MenuItem>
      ))}
    </Select>
  );
}

export function DictationLanguageDialog() {
  const t = useText();
  const open = useClientState((s) => s.settings.dictationLanguageDialogOpen);
  const [rows, setRows] = useState<LanguageRow[]>([]);
  useEffect(() => {
    if (open) setRows(languageRowsOf(getState(), resolveUiLocale()));
  }, [open]);
  const close = () => setSettingsDialogOpen("dictationLanguageDialogOpen", false);
  const edit = (index: number, change: Partial<LanguageRow>) => setRows((list) => list.map((r, i) => (i === index ? { ...r, ...change } : r)));
  const save = async () => {
    const stored = currentUserOf(getState())?.preferredLanguage || resolveUiLocale();
    close();
    await saveDictationLanguages(rows, stored);
  };
  return (
    <Dialog open={open} onClose={close} maxWidth={false} data-testid="dictation-language-dialog">
      <DialogTitle sx={{ pb: 0.5 }}>
        <Message defaultMessage="Dictation language" />
      </DialogTitle>
      <DialogContent sx={{ width: 480, boxSizing: "border-box" }}>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          <Message defaultMessage="Configure multiple dictation languages with hotkeys." />
        </Typography>
        {rowsOverlap(rows) && (
          <Alert severity="warning" sx={{ mb: 2 }} data-testid="language-overlap">
            <Message defaultMessage="Some hotkeys share overlapping keys, which may cause conflicts." />
          </Alert>
        )}
        <Stack spacing={1.5}>
          {rows.map((row, index) => (
            <Box key={index} data-testid="language-row" sx={{ display: "flex", alignItems: "center", gap: 1 }}>
              <HotkeyField value={row.keys} onChange={(keys) => edit(index, { keys })} label={t("Hotkey")} />
              <LanguageSelect value={row.language} onChange={(language) => edit(index, { language })} />
              {rows.length > 1 && (
                <IconButton size="small" aria-label={t("Remove language")} onClick={() => setRows((list) => list.filter((_, i) => i !== index))}>
                  <DeleteIcon fontSize="small" />
                </IconButton>
              )}
            </Box>
          ))}
        </Stack>
        <Button startIcon={<AddIcon />} size="small" sx={{ mt: 1.5 }} onClick={() => setRows((list) => [...list, { language: nextFreeLanguage(list), keys: [] }])}>
          <Message defaultMessage="Add language" />
        </Button>
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button variant="contained" onClick={() => void save()}>
          <Message defaultMessage="Save" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
