// "Your shortlist": the active tones of manual styling, the one speaking now, and the menu that adds and
// removes tones from the list (one always stays).
import AddIcon from "@mui/icons-material/Add";
import CheckIcon from "@mui/icons-material/Check";
import EditIcon from "@mui/icons-material/EditOutlined";
import MoreVertIcon from "@mui/icons-material/MoreVert";
import {
  Box,
  Button,
  ButtonBase,
  Divider,
  IconButton,
  Link,
  ListItemIcon,
  ListItemText,
  Menu,
  MenuItem,
  Radio,
  ToggleButton,
  ToggleButtonGroup,
  Tooltip,
  Typography,
} from "@mui/material";
import { useState, type MouseEvent } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { SettingsSection } from "../../kit/Page";
import { setSettingsDialogOpen } from "../../state/settings";
import { useClientState } from "../../state/store";
import { openToneEditor, viewTonePrompt } from "../../state/tones";
import type { ToneRecord } from "../../types/records";
import { formatKeyName } from "../hotkeys/hotkeys";
import { transcriptionSessionStreams } from "../stt/sessions";
import { getActiveToneIds, getSelectedToneId, getVisibleToneIds } from "../tones/selectors";
import { VERBATIM_TONE_ID } from "../tones/systemTones";
import { deselectTone, selectTone, setActiveToneIds } from "../tones/toneActions";
import { updatePreferences } from "../user/userActions";
import { flattenPrompt } from "./toneText";

const log = getLogger();
const quietly = (action: Promise<unknown>) => void action.catch((error: unknown) => log.error("Tone action failed:", error));

export const LAST_ACTIVE_TONE = "At least one tone must be selected.";

function KeyCaps({ keys }: { keys: readonly string[] }) {
  return (
    <Box component="span" sx={{ display: "inline-flex", gap: 0.5, verticalAlign: "middle" }}>
      {keys.map((key) => (
        <Box key={key} component="kbd" sx={{ px: 0.75, py: 0.1, border: 1, borderColor: "divider", borderRadius: 0.75, fontSize: "0.75rem", fontFamily: "inherit" }}>
          {formatKeyName(key)}
        </Box>
      ))}
    </Box>
  );
}

function ShortlistDescription() {
  const combo = useClientState(
    (s) => Object.values(s.hotkeyById).find((h) => h.actionName === "switch-writing-style" && h.keys.length > 0)?.keys ?? null,
  );
  const openShortcuts = () => setSettingsDialogOpen("shortcutsDialogOpen", true);
  if (!combo) {
    return (
      <Message
        defaultMessage="{intro} You can also {link} to switch between them faster."
        values={{
          intro: <Message defaultMessage="The tones you keep to hand, and which one is speaking right now." />,
          link: (
            <Link component="button" type="button" onClick={openShortcuts} sx={{ verticalAlign: "baseline" }}>
              <Message defaultMessage="set up a hotkey" />
            </Link>
          ),
        }}
      />
    );
  }
  return (
    <Message
      defaultMessage="{intro} Switch between them using the {hotkey} hotkey."
      values={{
        intro: <Message defaultMessage="The tones you keep to hand, and which one is speaking right now." />,
        hotkey: (
          <ButtonBase onClick={openShortcuts} sx={{ verticalAlign: "baseline" }}>
            <KeyCaps keys={combo} />
          </ButtonBase>
        ),
      }}
    />
  );
}

function ShortlistRow({ tone, selected, canDeselect, streams, realtime }: { tone: ToneRecord; selected: boolean; canDeselect: boolean; streams: boolean; realtime: boolean }) {
  const t = useText();
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const close = () => setMenu(null);
  return (
    <Box data-testid={`shortlist-${tone.id}`} sx={{ display: "flex", alignItems: "center", gap: 1, pr: 1 }}>
      <ButtonBase onClick={() => quietly(selectTone(tone.id))} sx={{ flex: 1, minWidth: 0, display: "flex", justifyContent: "flex-start", gap: 1, px: 1, py: 1, textAlign: "left", "&:hover": { bgcolor: "action.hover" } }}>
        <Radio checked={selected} tabIndex={-1} slotProps={{ input: { "aria-label": tone.name } as object }} onChange={() => quietly(selectTone(tone.id))} />
        <Box sx={{ minWidth: 0 }}>
          <Typography sx={{ fontWeight: 600 }}>{tone.name}</Typography>
          <Typography variant="body2" color="text.secondary" sx={{ display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", overflow: "hidden" }}>
            {tone.description || flattenPrompt(tone.promptTemplate).replace(/[\r\n]/g, " ")}
          </Typography>
        </Box>
      </ButtonBase>
      {tone.id === VERBATIM_TONE_ID && streams && (
        <Tooltip title={t("Realtime streams words as you speak. Bulk outputs text all at once and is better if you're switching between pages frequently.")}>
          <ToggleButtonGroup
            size="small"
            exclusive
            value={realtime ? "realtime" : "bulk"}
            onChange={(_, value: string | null) => {
              if (value) quietly(updatePreferences((p) => void (p.realtimeOutputEnabled = value === "realtime")));
            }}
          >
            <ToggleButton value="realtime">
              <Message defaultMessage="Realtime" />
            </ToggleButton>
            <ToggleButton value="bulk">
              <Message defaultMessage="Bulk" />
            </ToggleButton>
          </ToggleButtonGroup>
        </Tooltip>
      )}
      <IconButton aria-label={t("Tone options")} onClick={(event: MouseEvent<HTMLElement>) => setMenu(event.currentTarget)}>
        <MoreVertIcon />
      </IconButton>
      <Menu anchorEl={menu} open={Boolean(menu)} onClose={close}>
        {!tone.isSystem && (
          <MenuItem
            onClick={() => {
              close();
              openToneEditor({ mode: "edit", toneId: tone.id });
            }}
          >
            <Message defaultMessage="Edit" />
          </MenuItem>
        )}
        <MenuItem
          onClick={() => {
            close();
            viewTonePrompt(tone.id);
          }}
        >
          <Message defaultMessage="View full prompt" />
        </MenuItem>
        {canDeselect && (
          <MenuItem
            onClick={() => {
              close();
              quietly(deselectTone(tone.id));
            }}
          >
            <Message defaultMessage="Deselect tone" />
          </MenuItem>
        )}
      </Menu>
    </Box>
  );
}

/** The greyed mark of the only active tone, whose tooltip also shows when the user tries to remove it. */
function LastToneMark({ refused }: { refused: boolean }) {
  const t = useText();
  const [hover, setHover] = useState(false);
  return (
    <Tooltip title={t(LAST_ACTIVE_TONE)} open={hover || refused} onOpen={() => setHover(true)} onClose={() => setHover(false)} placement="left">
      <CheckIcon fontSize="small" sx={{ opacity: 0.4 }} data-testid="last-active-tone-mark" />
    </Tooltip>
  );
}

function AddToneMenu() {
  const t = useText();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  const visible = useClientState((s) => getVisibleToneIds(s).map((id) => s.toneById[id]));
  const active = useClientState(getActiveToneIds);
  const close = () => {
    setAnchor(null);
    setRefused(null);
  };
  const choose = (id: string) => {
    const isActive = active.includes(id);
    if (isActive && active.length <= 1) {
      // The last active tone stays: say so, store nothing.
      setRefused(id);
      return;
    }
    const next = visible.map((tone) => tone.id).filter((x) => (x === id ? !isActive : active.includes(x)));
    quietly(setActiveToneIds(next));
  };
  return (
    <>
      <Button startIcon={<AddIcon />} onClick={(event) => setAnchor(event.currentTarget)} sx={{ alignSelf: "flex-start" }}>
        <Message defaultMessage="Add tone" />
      </Button>
      <Menu anchorEl={anchor} open={Boolean(anchor)} onClose={close} slotProps={{ paper: { sx: { maxHeight: 360 } } }}>
        <MenuItem
          onClick={() => {
            close();
            openToneEditor({ mode: "create" });
          }}
        >
          <ListItemIcon>
            <AddIcon fontSize="small" />
          </ListItemIcon>
          <Message defaultMessage="New tone" />
        </MenuItem>
        <Divider />
        {visible.map((tone) => {
          const isActive = active.includes(tone.id);
          const onlyOne = isActive && active.length <= 1;
          return (
            <MenuItem key={tone.id} data-testid={`add-tone-${tone.id}`} onClick={() => choose(tone.id)} aria-checked={isActive} role="menuitemcheckbox">
              <ListItemIcon>
                {isActive &&
                  (onlyOne ? (
                    <LastToneMark refused={refused === tone.id} />
                  ) : (
                    <CheckIcon fontSize="small" />
                  ))}
              </ListItemIcon>
              <ListItemText>{tone.name}</ListItemText>
              {!tone.isSystem && (
                <IconButton
                  size="small"
                  aria-label={t("Edit tone")}
                  onClick={(event) => {
                    event.stopPropagation();
                    close();
                    openToneEditor({ mode: "edit", toneId: tone.id });
                  }}
                >
                  <EditIcon fontSize="small" />
                </IconButton>
              )}
            </MenuItem>
          );
        })}
      </Menu>
    </>
  );
}

export function Shortlist() {
  const active = useClientState((s) => getActiveToneIds(s).map((id) => s.toneById[id]).filter(Boolean));
  const selected = useClientState(getSelectedToneId);
  const streams = useClientState((s) => transcriptionSessionStreams(s));
  const realtime = useClientState((s) => s.userPrefs?.realtimeOutputEnabled ?? false);
  return (
    <Box data-testid="shortlist" sx={{ display: "flex", flexDirection: "column", gap: 1 }}>
      <SettingsSection title={<Message defaultMessage="Your shortlist" />} description={<ShortlistDescription />}>
        {active.map((tone) => (
          <ShortlistRow key={tone.id} tone={tone} selected={tone.id === selected} canDeselect={active.length > 1} streams={streams} realtime={realtime} />
        ))}
      </SettingsSection>
      <AddToneMenu />
    </Box>
  );
}
