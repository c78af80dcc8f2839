// The tones page: every tone with what it does to one example dictation, and, by styling mode, the
// shortlist switched by hand or the tone of each application.
import AddIcon from "@mui/icons-material/Add";
import { Box, Button, Tab, Tabs, Typography } from "@mui/material";
import { useEffect } from "react";
import { getLogger } from "../../bridge/logger";
import { Message } from "../../i18n/Message";
import { PageColumn, SettingsSection } from "../../kit/Page";
import { useClientState } from "../../state/store";
import { openToneEditor } from "../../state/tones";
import type { ToneRecord } from "../../types/records";
import { getSelectedToneId, getStylingMode, getToneById, getVisibleToneIds } from "../tones/selectors";
import { DEFAULT_TONE_ID } from "../tones/systemTones";
import { loadTones, setStylingMode } from "../tones/toneActions";
import { AppTones } from "./AppTones";
import { Shortlist } from "./Shortlist";
import { ToneCard } from "./ToneCard";
import { EXAMPLE_DICTATION } from "./toneText";

const log = getLogger();

/** The user's own tones first, in the listed order; then the system tones by their sort order. */
function cardOrder(tones: ToneRecord[]): ToneRecord[] {
  const own = tones.filter((t) => !t.isSystem);
  const system = tones.filter((t) => t.isSystem).sort((a, b) => a.sortOrder - b.sortOrder);
  return [...own, ...system];
}

export function TonesPage() {
  const mode = useClientState(getStylingMode);
  const modeFixed = useClientState((s) => Boolean(s.enterpriseConfig && s.enterpriseConfig.stylingMode !== "any"));
  const tones = useClientState((s) => cardOrder(getVisibleToneIds(s).map((id) => s.toneById[id]).filter(Boolean)));
  const inUseId = useClientState((s) =>
    getStylingMode(s) === "manual" ? getSelectedToneId(s) : getToneById(s, s.userPrefs?.activeToneId) ? s.userPrefs!.activeToneId! : DEFAULT_TONE_ID,
  );
  useEffect(() => {
    loadTones().catch((error: unknown) => log.error("Failed to load tones", error));
  }, []);
  return (
    <PageColumn
      title={<Message defaultMessage="Tone" />}
      subtitle={
        <Message defaultMessage="Your words are rewritten after they are transcribed. The tone is what decides how: how much it tidies, how formal it sounds, whether your asides survive." />
      }
    >
      <Box>
        <Tabs
          value={mode}
          onChange={(_, value: "app" | "manual") => void setStylingMode(value).catch((error: unknown) => log.error("Failed to switch styling mode", error))}
          sx={{ mb: 2, borderBottom: 1, borderColor: "divider" }}
        >
          <Tab value="manual" disabled={modeFixed && mode !== "manual"} label={<Message defaultMessage="Your shortlist" />} data-testid="tab-manual" />
          <Tab value="app" disabled={modeFixed && mode !== "app"} label={<Message defaultMessage="Which tone, where" />} data-testid="tab-apps" />
        </Tabs>
        {mode === "manual" ? <Shortlist /> : <AppTones />}
      </Box>
      <Box>
        <SettingsSection
          title={<Message defaultMessage="The tones" />}
          description={
            <Message defaultMessage="A tone is one instruction handed to the model along with your transcript — nothing more. Read any of them, copy one and change a line, or write your own." />
          }
        >
          <Box sx={{ px: 2, py: 1.5 }}>
            <Typography variant="caption" color="text.secondary" component="p" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="Every example below is this one dictation" />
            </Typography>
            <Typography variant="body2" sx={{ fontStyle: "italic" }} data-testid="example-dictation">
              {"“"}
              <Message descriptor={EXAMPLE_DICTATION} />
              {"”"}
            </Typography>
          </Box>
          {tones.map((tone) => (
            <ToneCard key={tone.id} tone={tone} inUse={tone.id === inUseId ? (mode === "manual" ? "Selected" : "Default") : null} />
          ))}
        </SettingsSection>
        <Button startIcon={<AddIcon />} sx={{ mt: 1 }} onClick={() => openToneEditor({ mode: "create" })}>
          <Message defaultMessage="New tone" />
        </Button>
      </Box>
    </PageColumn>
  );
}
