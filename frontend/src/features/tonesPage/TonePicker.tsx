// The tone drop-down of the tones page: "New tone" first, then every listed tone, the user's own with a
// pencil that opens the editor. A pick sets the writing-style checklist flag and goes to the owner.
import EditIcon from "@mui/icons-material/EditOutlined";
import AddIcon from "@mui/icons-material/Add";
import { Box, FormControl, IconButton, InputLabel, ListItemIcon, MenuItem, Select } from "@mui/material";
import { useId, useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { writeLocalValue } from "../../state/localValues";
import { useClientState } from "../../state/store";
import { openToneEditor } from "../../state/tones";
import { getToneById, getVisibleToneIds } from "../tones/selectors";
import { DEFAULT_TONE_ID } from "../tones/systemTones";

export const ADD_TONE_OPTION = "__add_tone_option__";
/** The app picker's choice of no tone of its own: the app follows the default tone. */
export const FOLLOW_DEFAULT_OPTION = "__follow_default__";

export function TonePicker({
  value,
  onChange,
  label,
  targetId,
  followDefault,
  disabled,
  testId,
}: {
  value: string | null | undefined;
  onChange: (toneId: string | null) => void;
  /** Shown above the picker and its accessible name (already looked up). */
  label: string;
  targetId?: string | null;
  /** Offers "Default (name)" for no tone of its own, with the default tone's name. */
  followDefault?: string | null;
  disabled?: boolean;
  testId?: string;
}) {
  const t = useText();
  const labelId = useId();
  const [open, setOpen] = useState(false);
  const tones = useClientState((s) => getVisibleToneIds(s).map((id) => s.toneById[id]));
  const exists = useClientState((s) => Boolean(value && getToneById(s, value)));
  const shown = exists ? value! : followDefault != null ? FOLLOW_DEFAULT_OPTION : DEFAULT_TONE_ID;
  const pick = (picked: string) => {
    if (picked === ADD_TONE_OPTION) {
      openToneEditor({ mode: "create", targetId: targetId ?? null });
      return;
    }
    writeLocalValue("qorda:checklist-writing-style", true);
    onChange(picked === FOLLOW_DEFAULT_OPTION ? null : picked);
  };
  return (
    <FormControl size="small" sx={{ minWidth: 200, maxWidth: 240 }} disabled={disabled}>
      <InputLabel id={labelId}>{label}</InputLabel>
      <Select
        labelId={labelId}
        label={label}
        value={shown}
        open={open}
        onOpen={() => setOpen(true)}
        onClose={() => setOpen(false)}
        data-testid={testId}
        onChange={(event) => pick(event.target.value)}
        renderValue={(id) =>
          id === FOLLOW_DEFAULT_OPTION ? t("Default ({name})", { name: followDefault ?? "" }) : (tones.find((x) => x?.id === id)?.name ?? id)
        }
      >
        <MenuItem value={ADD_TONE_OPTION}>
          <ListItemIcon>
            <AddIcon fontSize="small" />
          </ListItemIcon>
          <Message defaultMessage="New tone" />
        </MenuItem>
        {followDefault != null && (
          <MenuItem value={FOLLOW_DEFAULT_OPTION}>
            <Message defaultMessage="Default ({name})" values={{ name: followDefault }} />
          </MenuItem>
        )}
        {tones.map(
          (tone) =>
            tone && (
              <MenuItem key={tone.id} value={tone.id}>
                <Box sx={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis" }}>{tone.name}</Box>
                {!tone.isSystem && (
                  <IconButton
                    size="small"
                    aria-label={t("Edit tone")}
                    sx={{ ml: 1 }}
                    onMouseDown={(event) => event.stopPropagation()}
                    onClick={(event) => {
                      event.stopPropagation();
                      setOpen(false);
                      openToneEditor({ mode: "edit", toneId: tone.id, targetId: targetId ?? null });
                    }}
                  >
                    <EditIcon fontSize="small" />
                  </IconButton>
                )}
              </MenuItem>
            ),
        )}
      </Select>
    </FormControl>
  );
}
