// The microphone select: "Automatic" or one of the devices the back end lists, with a stored device that
// is no longer listed kept as "<label> (unavailable)". Used by the microphone dialog and the onboarding.
import { Alert, Box, Button, Chip, CircularProgress, Divider, FormControl, InputLabel, ListSubheader, MenuItem, Select, Typography } from "@mui/material";
import { useCallback, useEffect, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { Message, useText } from "../../i18n/Message";

const AUTOMATIC = "__automatic__";

export interface MicrophoneOption {
  label: string;
  isDefault: boolean;
  caution: boolean;
  unavailable: boolean;
}

/** The options for the devices listed and the current value (added, marked caution and unavailable, when not listed). */
export function microphoneOptions(devices: readonly { label: string; isDefault: boolean; caution: boolean }[], value: string | null): MicrophoneOption[] {
  const options = devices.map((d) => ({ label: d.label, isDefault: d.isDefault, caution: d.caution, unavailable: false }));
  if (value !== null && !devices.some((d) => d.label === value)) {
    options.push({ label: value, isDefault: false, caution: true, unavailable: true });
  }
  return options;
}

export function MicrophoneSelect({ value, onChange, disabled }: { value: string | null; onChange: (label: string | null) => void; disabled?: boolean }) {
  const t = useText();
  const [devices, setDevices] = useState<{ label: string; isDefault: boolean; caution: boolean }[]>([]);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const load = useCallback(async () => {
    setLoading(true);
    setFailed(false);
    try {
      setDevices(await invokeCommand("list_microphones"));
    } catch (error) {
      console.error("Failed to load microphones", error);
      setFailed(true);
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => void load(), [load]);
  const options = microphoneOptions(devices, value);
  const textOf = (o: MicrophoneOption) => (o.unavailable ? t("{label} (unavailable)", { label: o.label }) : o.label);
  return (
    <Box>
      <FormControl fullWidth size="small" disabled={disabled || loading}>
        <InputLabel id="microphone-select-label">
          <Message defaultMessage="Microphone" />
        </InputLabel>
        <Select
          labelId="microphone-select-label"
          label={t("Microphone")}
          data-testid="microphone-select"
          value={value ?? AUTOMATIC}
          onChange={(event) => onChange(event.target.value === AUTOMATIC ? null : event.target.value)}
          renderValue={(selected) => (selected === AUTOMATIC ? t("Automatic") : (() => {
              const option = options.find((o) => o.label === selected);
              return option ? textOf(option) : selected;
            })())}
          MenuProps={{ slotProps: { paper: { sx: { maxHeight: 320 } } } }}
        >
          <MenuItem value={AUTOMATIC}>
            <Box sx={{ flex: 1 }}>
              <Message defaultMessage="Automatic" />
            </Box>
            <Chip size="small" color="primary" label={t("Recommended")} />
          </MenuItem>
          <ListSubheader sx={{ lineHeight: 0, py: 0.5 }}>
            <Divider />
          </ListSubheader>
          {options.map((o) => (
            <MenuItem key={o.label} value={o.label} data-testid="microphone-option">
              <Box sx={{ flex: 1, minWidth: 0 }}>
                <Typography noWrap>{textOf(o)}</Typography>
                {o.unavailable ? (
                  <Typography variant="caption" color="warning.main">
                    <Message defaultMessage="Currently unavailable" />
                  </Typography>
                ) : (
                  o.caution && (
                    <Typography variant="caption" color="text.secondary">
                      <Message defaultMessage="May provide lower audio quality" />
                    </Typography>
                  )
                )}
              </Box>
              <Box sx={{ display: "flex", gap: 0.5, ml: 1 }}>
                {o.isDefault && <Chip size="small" label={t("Default")} />}
                {o.caution && !o.unavailable && <Chip size="small" color="warning" label={t("Caution")} />}
              </Box>
            </MenuItem>
          ))}
        </Select>
      </FormControl>
      <Button size="small" disabled={loading} onClick={() => void load()} startIcon={loading ? <CircularProgress size={14} color="inherit" /> : undefined} sx={{ mt: 0.5 }}>
        <Message defaultMessage="Refresh devices" />
      </Button>
      {failed && (
        <Alert severity="error" sx={{ mt: 1 }}>
          <Message defaultMessage="Unable to fetch microphones. Please try again." />
        </Alert>
      )}
    </Box>
  );
}
