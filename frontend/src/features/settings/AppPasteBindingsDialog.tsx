// The per-application paste keys: each application dictated into gets ctrl+v or, for terminals, ctrl+shift+v.
import AppsIcon from "@mui/icons-material/AppsOutlined";
import { Box, Typography } from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import { getStorageRepository } from "../../repos/remoteRepositories";
import { Message, useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { SavedSelect, type SelectOption } from "../../kit/SavedControls";
import { useClientState } from "../../state/store";
import type { AppTarget } from "../../types/records";
import { loadAppTargets, savePasteChoice, type PasteKeybindChoice } from "./pasteBindings";
import { SettingsDialogFrame } from "./SettingsDialogFrame";

const DEFAULT_KEYBIND = defineMessage("Default (Ctrl+V)");
const TERMINAL_KEYBIND = defineMessage("Terminal (Ctrl+Shift+V)");

function AppIcon({ target }: { target: AppTarget }) {
  const t = useText();
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    if (target.iconPath) {
      getStorageRepository()
        .getDownloadUrl(target.iconPath)
        .then(
          (url) => alive && setSrc(url),
          () => alive && setSrc(null),
        );
    }
    return () => {
      alive = false;
    };
  }, [target.iconPath]);
  if (!src) return <AppsIcon sx={{ width: 32, height: 32, color: "text.secondary" }} />;
  return <img src={src} width={32} height={32} alt={target.name || t("App icon")} style={{ borderRadius: 6 }} />;
}

export function AppPasteBindingsDialog() {
  const t = useText();
  const open = useClientState((s) => s.settings.appKeybindingsDialogOpen);
  const byId = useClientState((s) => s.appTargetById);
  const targets = useMemo(() => Object.values(byId).sort((a, b) => a.name.localeCompare(b.name)), [byId]);
  useEffect(() => {
    if (open) void loadAppTargets();
  }, [open]);
  const options: SelectOption<PasteKeybindChoice>[] = [
    { value: "ctrl+v", label: t(DEFAULT_KEYBIND) },
    { value: "ctrl+shift+v", label: t(TERMINAL_KEYBIND) },
  ];
  return (
    <SettingsDialogFrame flag="appKeybindingsDialogOpen" title={<Message defaultMessage="App Paste Bindings" />} testId="paste-bindings-dialog">
      <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
        <Message defaultMessage="Different applications use different keyboard shortcuts for pasting. Select the keybind that works best for each app." />
      </Typography>
      {targets.length === 0 ? (
        <Typography data-testid="no-app-targets">
          <Message defaultMessage="No apps registered yet. Start dictating in an app and it will appear here." />
        </Typography>
      ) : (
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr auto", alignItems: "center", rowGap: 1.5, columnGap: 2 }}>
          <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 700 }}>
            <Message defaultMessage="App" />
          </Typography>
          <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 700 }}>
            <Message defaultMessage="Paste keybind" />
          </Typography>
          {targets.map((target) => (
            <Box key={target.id} sx={{ display: "contents" }} data-testid={`paste-target-${target.id}`}>
              <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, minWidth: 0 }}>
                <AppIcon target={target} />
                <Typography noWrap>{target.name}</Typography>
              </Box>
              <SavedSelect<PasteKeybindChoice>
                value={target.pasteKeybind === "ctrl+shift+v" ? "ctrl+shift+v" : "ctrl+v"}
                options={options}
                onSave={(choice) => savePasteChoice(target.id, choice)}
                minWidth={220}
                testId={`paste-select-${target.id}`}
              />
            </Box>
          ))}
        </Box>
      )}
    </SettingsDialogFrame>
  );
}
