// The assistant-mode dialog: the provider the assistant runs on (the key list of the provider settings),
// its hotkey, and the assistant and power mode switches (power mode only after a warning is accepted).
import WarningIcon from "@mui/icons-material/WarningAmberRounded";
import CloseIcon from "@mui/icons-material/Close";
import { Box, Button, Chip, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, Switch, ToggleButton, ToggleButtonGroup, Typography } from "@mui/material";
import { useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { SettingRow } from "../../kit/Page";
import { setLocalFlag } from "../../state/localFlags";
import { useClientState } from "../../state/store";
import { assistantModeOn, powerModeOn } from "../enterprise/enterprise";
import { ApiKeyList } from "../providers/ApiKeyList";
import { HotkeySettingRow } from "../shortcuts/HotkeySettingRow";
import { setAgentMode, setAgentModeApiKeyId } from "../user/setters";
import { useDialogFlag } from "./SettingsDialogFrame";

function PowerModeConfirmation({ open, onCancel, onConfirm }: { open: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Dialog open={open} onClose={onCancel} maxWidth="sm" fullWidth data-testid="power-mode-confirmation">
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <WarningIcon color="warning" />
        <Message defaultMessage="Enable power mode?" />
      </DialogTitle>
      <DialogContent>
        <Typography sx={{ mb: 1.5 }}>
          <Message defaultMessage="Power mode allows the assistant to run terminal commands on your computer. This is powerful but inherently dangerous — commands run with your full user permissions and can modify files, install software, or access sensitive data." />
        </Typography>
        <Typography sx={{ mb: 1.5 }}>
          <Message defaultMessage="This feature is very experimental. Only enable this if you know what you're doing. You will still be asked to approve each command before it runs." />
        </Typography>
        <Typography sx={{ fontWeight: 700 }}>
          <Message defaultMessage="By enabling power mode, you accept full responsibility for any actions taken by the assistant. Rarova is not liable for any consequences resulting from commands executed on your system." />
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button variant="contained" color="warning" onClick={onConfirm}>
          <Message defaultMessage="I understand, enable power mode" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}

export function AssistantModeDialog() {
  const t = useText();
  const [open, close] = useDialogFlag("agentModeDialogOpen");
  const provider = useClientState((s) => (s.settings.agentMode.mode === "api" ? "api" : "none"));
  const selectedKeyId = useClientState((s) => s.settings.agentMode.selectedApiKeyId);
  const assistant = useClientState(assistantModeOn);
  const power = useClientState(powerModeOn);
  const enterprise = useClientState((s) => s.isEnterprise);
  const [confirming, setConfirming] = useState(false);
  return (
    <>
      <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="assistant-mode-dialog">
        <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <Message defaultMessage="Assistant mode" />
          <Chip size="small" color="primary" label={<Message defaultMessage="Beta" />} />
          <Box sx={{ flex: 1 }} />
          <IconButton aria-label={t("Close")} onClick={close} size="small">
            <CloseIcon fontSize="small" />
          </IconButton>
        </DialogTitle>
        <DialogContent>
          <Typography color="text.secondary" sx={{ mb: 2 }}>
            <Message defaultMessage="Assistant mode follows commands you dictate instead of just cleaning up text." />
          </Typography>
          <ToggleButtonGroup
            exclusive
            size="small"
            value={provider}
            aria-label={t("Assistant mode")}
            onChange={(_, value: "api" | "none" | null) => {
              if (value && value !== provider) void setAgentMode(value).catch(() => undefined);
            }}
          >
            <ToggleButton value="api" data-testid="assistant-provider-api">
              <Message defaultMessage="API" />
            </ToggleButton>
            <ToggleButton value="none" data-testid="assistant-provider-off">
              <Message defaultMessage="Off" />
            </ToggleButton>
          </ToggleButtonGroup>
          <Box sx={{ mt: 1.5, mb: 2 }}>
            {provider === "none" ? (
              <Typography variant="body2" color="text.secondary" data-testid="assistant-disabled-text">
                <Message defaultMessage="Assistant mode is disabled." />
              </Typography>
            ) : (
              <ApiKeyList context="post-processing" selectedApiKeyId={selectedKeyId} onChange={(id) => setAgentModeApiKeyId(id).catch(() => undefined)} />
            )}
          </Box>
          <HotkeySettingRow
            actionName="agent-dictate"
            title={<Message defaultMessage="Assistant hotkey" />}
            description={<Message defaultMessage="Press this key combination to start assistant mode." />}
          />
          <SettingRow
            title={<Message defaultMessage="Assistant mode" />}
            description={<Message defaultMessage="Assistant mode is disabled by default. This is a new feature." />}
            control={
              <Switch
                checked={assistant}
                disabled={enterprise}
                onChange={(_, checked) => setLocalFlag("assistantModeEnabled", checked)}
                slotProps={{ input: { "aria-label": t("Assistant mode"), "data-testid": "assistant-mode-switch" } as object }}
              />
            }
          />
          <SettingRow
            title={<Message defaultMessage="Power mode" />}
            description={
              <Message defaultMessage="Allow the assistant to run terminal commands on your behalf. This is a temporary guardrail that will be removed in a future update. Restart Rarova to apply changes." />
            }
            control={
              <Switch
                checked={power}
                disabled={enterprise}
                onChange={(_, checked) => (checked ? setConfirming(true) : setLocalFlag("powerModeEnabled", false))}
                slotProps={{ input: { "aria-label": t("Power mode"), "data-testid": "power-mode-switch" } as object }}
              />
            }
          />
        </DialogContent>
        <DialogActions>
          <Button variant="contained" onClick={close}>
            <Message defaultMessage="Done" />
          </Button>
        </DialogActions>
      </Dialog>
      <PowerModeConfirmation
        open={confirming}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setLocalFlag("powerModeEnabled", true);
          setConfirming(false);
        }}
      />
    </>
  );
}
