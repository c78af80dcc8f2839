// The dashboard: side navigation, the routed page, and the version caption at the bottom left.
import ChatIcon from "@mui/icons-material/ChatBubbleOutlineOutlined";
import HistoryIcon from "@mui/icons-material/History";
import HomeIcon from "@mui/icons-material/HomeOutlined";
import MicIcon from "@mui/icons-material/MicNoneOutlined";
import PaletteIcon from "@mui/icons-material/PaletteOutlined";
import SettingsIcon from "@mui/icons-material/SettingsOutlined";
import TranslateIcon from "@mui/icons-material/Translate";
import BookIcon from "@mui/icons-material/MenuBookOutlined";
import { Box, Divider, List, ListItemButton, ListItemIcon, ListItemText, Typography } from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { invokeCommand } from "../../bridge/ipc";
import { Message, useText } from "../../i18n/Message";
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";
import { useClientState } from "../../state/store";
import { assistantModeOn } from "../enterprise/enterprise";
import { UpdateReadyEntry } from "../updates";
import { withTimeout } from "../../utils/common";
import { PermissionsDialog } from "../settings";

export { withTimeout };

export const VERSION_TIMEOUT_MS = 30_000;

export interface NavEntry {
  label: TextDescriptor;
  path: string;
  icon: ReactNode;
}

export function navEntries(assistantMode: boolean): NavEntry[] {
  const entries: NavEntry[] = [
    { label: defineMessage("Home"), path: "/dashboard", icon: <HomeIcon /> },
    { label: defineMessage("History"), path: "/dashboard/transcriptions", icon: <HistoryIcon /> },
    { label: defineMessage("Transcription"), path: "/dashboard/transcription", icon: <MicIcon /> },
    { label: defineMessage("Translation"), path: "/dashboard/translation", icon: <TranslateIcon /> },
    { label: defineMessage("Tone"), path: "/dashboard/tone", icon: <PaletteIcon /> },
    { label: defineMessage("Vocabulary"), path: "/dashboard/vocabulary", icon: <BookIcon /> },
  ];
  if (assistantMode) entries.push({ label: defineMessage("Chats"), path: "/dashboard/chats", icon: <ChatIcon /> });
  return entries;
}

function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    withTimeout(invokeCommand("plugin:app|version", {}), VERSION_TIMEOUT_MS).then(
      (v) => alive && setVersion(v),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  return version;
}

function SideNavigation() {
  const t = useText();
  const location = useLocation();
  const navigate = useNavigate();
  const assistantMode = useClientState(assistantModeOn);
  const item = (entry: NavEntry) => (
    <ListItemButton
      key={entry.path}
      data-testid={`nav-${entry.path}`}
      selected={location.pathname === entry.path}
      onClick={() => navigate(entry.path)}
      sx={{ borderRadius: 2, mb: 0.5 }}
    >
      <ListItemIcon sx={{ minWidth: 36 }}>{entry.icon}</ListItemIcon>
      <ListItemText primary={<Message descriptor={entry.label} />} />
    </ListItemButton>
  );
  return (
    <Box
      component="nav"
      aria-label={t("Side navigation")}
      sx={{ width: 224, flexShrink: 0, display: { xs: "none", sm: "flex" }, flexDirection: "column", p: 1.5, borderRight: 1, borderColor: "divider" }}
    >
      <List disablePadding>{navEntries(assistantMode).map(item)}</List>
      <Box sx={{ flex: 1 }} />
      <UpdateReadyEntry />
      <Divider sx={{ mb: 1 }} />
      <List disablePadding>{item({ label: defineMessage("Settings"), path: "/dashboard/settings", icon: <SettingsIcon /> })}</List>
    </Box>
  );
}

export function DashboardLayout() {
  const version = useAppVersion();
  return (
    <Box sx={{ display: "flex", flex: 1, minHeight: 0, height: "100%", width: "100%" }}>
      <SideNavigation />
      <Box component="main" sx={{ flex: 1, minWidth: 0, overflowY: "auto" }}>
        <Outlet />
      </Box>
      <PermissionsDialog />
      <Typography
        data-testid="app-version"
        sx={{ position: "fixed", bottom: 4, left: 10, fontSize: "0.7rem", color: "text.secondary", opacity: 0.75, pointerEvents: "none", userSelect: "text" }}
      >
        {version ? `v${version}` : ""}
      </Typography>
    </Box>
  );
}
