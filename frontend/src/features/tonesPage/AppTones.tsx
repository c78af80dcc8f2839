// "Which tone, where": the default tone, and each application dictated into with its own tone and paste
// key. Tones only act while rewriting is on, so the pickers wait for it.
import CheckIcon from "@mui/icons-material/Check";
import MoreVertIcon from "@mui/icons-material/MoreVert";
import { Avatar, Box, Divider, IconButton, Link, ListItemIcon, ListItemText, ListSubheader, Menu, MenuItem, Tooltip, Typography } from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { SettingRow, SettingsSection } from "../../kit/Page";
import { getStorageRepository } from "../../repos/remoteRepositories";
import { useClientState } from "../../state/store";
import type { AppTarget } from "../../types/records";
import { removeAppTarget, setAppTargetPasteKeybind, setAppTargetTone, TERMINAL_PASTE_KEYBIND } from "../appTargets/appTargetActions";
import { resolvePostProcessingChoice } from "../llm/postProcess";
import { getToneById } from "../tones/selectors";
import { DEFAULT_TONE_ID } from "../tones/systemTones";
import { setDefaultTone } from "../tones/toneActions";
import { TonePicker } from "./TonePicker";

const log = getLogger();
const quietly = (action: Promise<unknown>) => void action.catch((error: unknown) => log.error("App tone action failed:", error));

/** A picker that waits for rewriting: disabled, with the way to turn it on in its tooltip. */
function NeedsRewriting({ off, children }: { off: boolean; children: ReactNode }) {
  const navigate = useNavigate();
  if (!off) return <>{children}</>;
  return (
    <Tooltip
      title={
        <Box>
          <Message defaultMessage="Rewriting must be turned on to use tones." />{" "}
          <Link component="button" type="button" color="inherit" sx={{ fontWeight: 700 }} onClick={() => void navigate("/dashboard/transcription")}>
            <Message defaultMessage="Fix issue" />
          </Link>
        </Box>
      }
    >
      <span data-testid="needs-rewriting">{children}</span>
    </Tooltip>
  );
}

function AppIcon({ target }: { target: AppTarget }) {
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let gone = false;
    setUrl(null);
    setFailed(false);
    if (target.iconPath) {
      getStorageRepository()
        .getDownloadUrl(target.iconPath)
        .then((u) => !gone && setUrl(u))
        .catch((error: unknown) => {
          log.warning(`Failed to load app icon: ${String(error)}`);
          if (!gone) setFailed(true);
        });
    }
    return () => {
      gone = true;
    };
  }, [target.iconPath]);
  const letter = target.name.trim().charAt(0).toUpperCase() || "?";
  const src = url && !failed ? url : undefined;
  return (
    <Avatar variant="rounded" src={src} alt="" slotProps={{ img: { onError: () => setFailed(true) } }} sx={{ width: 36, height: 36, fontSize: "1rem", bgcolor: src ? "transparent" : "action.selected", color: "text.primary" }}>
      {letter}
    </Avatar>
  );
}

function AppRow({ target, off, defaultName }: { target: AppTarget; off: boolean; defaultName: string }) {
  const t = useText();
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const close = () => setMenu(null);
  const keybind = target.pasteKeybind === TERMINAL_PASTE_KEYBIND ? TERMINAL_PASTE_KEYBIND : null;
  const setKeybind = (value: string | null) => {
    close();
    quietly(setAppTargetPasteKeybind(target.id, value));
  };
  return (
    <Box data-testid={`app-row-${target.id}`} sx={{ display: "flex", alignItems: "center", gap: 2, px: 2, py: 1.25 }}>
      <AppIcon target={target} />
      <Typography sx={{ flex: 1, minWidth: 0, fontWeight: 600, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{target.name}</Typography>
      <NeedsRewriting off={off}>
        <TonePicker
          value={target.toneId}
          label={t("Tone")}
          targetId={target.id}
          followDefault={defaultName}
          disabled={off}
          onChange={(toneId) => quietly(setAppTargetTone(target.id, toneId))}
          testId={`app-tone-${target.id}`}
        />
      </NeedsRewriting>
      <IconButton aria-label={t("App options")} onClick={(event) => setMenu(event.currentTarget)}>
        <MoreVertIcon />
      </IconButton>
      <Menu anchorEl={menu} open={Boolean(menu)} onClose={close} slotProps={{ paper: { sx: { maxWidth: 320 } } }}>
        <ListSubheader sx={{ lineHeight: 2.5, fontWeight: 700 }}>
          <Message defaultMessage="Paste keybind" />
        </ListSubheader>
        <Typography variant="body2" color="text.secondary" sx={{ px: 2, pb: 1, whiteSpace: "normal" }}>
          <Message defaultMessage="Different applications use different keyboard shortcuts for pasting. Select the keybind that works best for each app." />
        </Typography>
        <MenuItem onClick={() => setKeybind(null)} selected={keybind === null}>
          <ListItemIcon>{keybind === null && <CheckIcon fontSize="small" />}</ListItemIcon>
          <ListItemText>
            <Message defaultMessage="Default (Ctrl+V)" />
          </ListItemText>
        </MenuItem>
        <MenuItem onClick={() => setKeybind(TERMINAL_PASTE_KEYBIND)} selected={keybind !== null}>
          <ListItemIcon>{keybind !== null && <CheckIcon fontSize="small" />}</ListItemIcon>
          <ListItemText>
            <Message defaultMessage="Terminal (Ctrl+Shift+V)" />
          </ListItemText>
        </MenuItem>
        <Divider />
        <MenuItem
          onClick={() => {
            close();
            quietly(removeAppTarget(target.id));
          }}
          sx={{ color: "error.main" }}
        >
          <Message defaultMessage="Remove this app" />
        </MenuItem>
      </Menu>
    </Box>
  );
}

export function AppTones() {
  const t = useText();
  const off = useClientState((s) => resolvePostProcessingChoice(s).mode === "none");
  const defaultToneId = useClientState((s) => s.userPrefs?.activeToneId ?? null);
  const defaultName = useClientState((s) => (getToneById(s, s.userPrefs?.activeToneId) ?? getToneById(s, DEFAULT_TONE_ID))?.name ?? "");
  const targets = useClientState((s) => Object.values(s.appTargetById).sort((a, b) => a.name.localeCompare(b.name)));
  return (
    <Box data-testid="app-tones">
      <SettingsSection
        title={<Message defaultMessage="Which tone, where" />}
        description={<Message defaultMessage="Rarova sees which app you are dictating into and uses the tone you gave it. Everything else uses your default." />}
      >
        <SettingRow
          title={<Message defaultMessage="Default tone" />}
          description={<Message defaultMessage="Used in every app you have not given one of its own." />}
          control={
            <NeedsRewriting off={off}>
              <TonePicker value={defaultToneId} label={t("Default tone")} disabled={off} onChange={(id) => quietly(setDefaultTone(id))} testId="default-tone" />
            </NeedsRewriting>
          }
        />
        {targets.length === 0 ? (
          <Box data-testid="no-apps" sx={{ px: 2, py: 2 }}>
            <Typography sx={{ fontWeight: 600 }}>
              <Message defaultMessage="No apps yet" />
            </Typography>
            {[
              <Message key="1" defaultMessage="1. Open the app you want a tone for (like Slack or Chrome)." />,
              <Message key="2" defaultMessage="2. Dictate into it once. It shows up here automatically." />,
              <Message key="3" defaultMessage="3. Come back here and pick a tone for it." />,
            ].map((line, i) => (
              <Typography key={i} variant="body2" color="text.secondary">
                {line}
              </Typography>
            ))}
          </Box>
        ) : (
          targets.map((target) => <AppRow key={target.id} target={target} off={off} defaultName={defaultName} />)
        )}
      </SettingsSection>
    </Box>
  );
}
