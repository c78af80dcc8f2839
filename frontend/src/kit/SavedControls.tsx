// Controls whose change is stored at once: the control moves when the user acts, shows the stored value
// again once the save has ended, and so falls back to it when the save fails. A failure text given here is
// shown as the error snackbar; actions that report their own failure (the user's and the preferences'
// setters) are passed without one, so a failure is reported once.
import { FormControl, InputLabel, MenuItem, Select, Switch } from "@mui/material";
import { useRef, useState, type ReactNode } from "react";
import { getLogger } from "../bridge/logger";
import { showErrorSnackbar } from "../state/notices";

const log = getLogger();

export type Save<T> = (value: T) => Promise<unknown> | void;

/** The value to show, the change handler and whether a save is running. */
export function useSavedValue<T>(stored: T, save: Save<T>, failureText?: string): [T, (value: T) => Promise<void>, boolean] {
  const [pending, setPending] = useState<{ value: T } | null>(null);
  const latest = useRef(0);
  const change = async (value: T) => {
    const turn = ++latest.current;
    setPending({ value });
    try {
      await save(value);
    } catch (error) {
      log.error("Failed to save a setting:", error);
      if (failureText) showErrorSnackbar(failureText);
    } finally {
      // Only the last change decides what the control shows once it is done.
      if (turn === latest.current) setPending(null);
    }
  };
  return [pending ? pending.value : stored, change, pending !== null];
}

export function SavedSwitch({
  checked,
  onSave,
  failureText,
  disabled,
  label,
  testId,
}: {
  checked: boolean;
  onSave: Save<boolean>;
  failureText?: string;
  disabled?: boolean;
  /** The switch's accessible name (a text already looked up). */
  label: string;
  testId?: string;
}) {
  const [shown, change] = useSavedValue(checked, onSave, failureText);
  return (
    <Switch
      checked={shown}
      disabled={disabled}
      onChange={(_, value) => void change(value)}
      slotProps={{ input: { "aria-label": label, ...(testId ? { "data-testid": testId } : {}) } as object }}
    />
  );
}

export interface SelectOption<T extends string> {
  value: T;
  label: ReactNode;
}

export function SavedSelect<T extends string>({
  value,
  options,
  onSave,
  failureText,
  disabled,
  label,
  minWidth = 180,
  menuMaxHeight,
  testId,
}: {
  value: T;
  options: SelectOption<T>[];
  onSave: Save<T>;
  failureText?: string;
  disabled?: boolean;
  /** Shown above the select and used as its accessible name (a text already looked up). */
  label?: string;
  minWidth?: number;
  /** The open menu's height limit in pixels (long lists scroll). */
  menuMaxHeight?: number;
  testId?: string;
}) {
  const [shown, change] = useSavedValue(value, onSave, failureText);
  const id = useRef(`saved-select-${Math.random().toString(36).slice(2)}`).current;
  return (
    <FormControl size="small" sx={{ minWidth }} disabled={disabled}>
      {label && <InputLabel id={`${id}-label`}>{label}</InputLabel>}
      <Select<T>
        labelId={label ? `${id}-label` : undefined}
        label={label}
        value={shown}
        data-testid={testId}
        inputProps={label ? undefined : { "aria-label": "" }}
        onChange={(event) => void change(event.target.value as T)}
        MenuProps={menuMaxHeight ? { slotProps: { paper: { sx: { maxHeight: menuMaxHeight } } } } : undefined}
      >
        {options.map((option) => (
          <MenuItem key={option.value} value={option.value}>
            {option.label}
          </MenuItem>
        ))}
      </Select>
    </FormControl>
  );
}
