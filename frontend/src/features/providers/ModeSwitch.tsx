// The two-way mode switch: a row of tabs, one per option; a click on another enabled option hands its
// value on, a click on the selected or a disabled one does nothing.
import { Tab, Tabs } from "@mui/material";
import type { ReactNode } from "react";

export interface ModeOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
}

/** The selected option: the enabled one with the current value, else the first enabled one. */
export function selectedModeOf<T extends string>(options: readonly ModeOption<T>[], value: string): T | undefined {
  const enabled = options.filter((o) => !o.disabled);
  return (enabled.find((o) => o.value === value) ?? enabled[0])?.value;
}

export function ModeSwitch<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly ModeOption<T>[];
  value: string;
  onChange: (value: T) => void;
  /** The switch's accessible name (a text already looked up). */
  label: string;
}) {
  const selected = selectedModeOf(options, value);
  return (
    <Tabs
      value={selected ?? false}
      aria-label={label}
      variant="fullWidth"
      onChange={(_, next: T) => {
        if (next !== selected && options.some((o) => o.value === next && !o.disabled)) onChange(next);
      }}
      sx={{ minHeight: 36, bgcolor: "action.hover", borderRadius: 2, p: 0.5, "& .MuiTabs-indicator": { display: "none" } }}
    >
      {options.map((o) => (
        <Tab
          key={o.value}
          value={o.value}
          label={o.label}
          disabled={o.disabled}
          sx={{ minHeight: 32, py: 0.5, borderRadius: 1.5, textTransform: "none", fontWeight: 600, "&.Mui-selected": { bgcolor: "background.paper", color: "primary.main", boxShadow: 1 } }}
        />
      ))}
    </Tabs>
  );
}
