// The audio dialog: the start and stop chime, and how far the system volume is lowered while dictating.
import { Box, Slider, Typography } from "@mui/material";
import { useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { SavedSwitch, useSavedValue } from "../../kit/SavedControls";
import { SettingRow } from "../../kit/Page";
import { useClientState } from "../../state/store";
import { setDictationAudioDim, setPlayInteractionChime } from "../user/setters";
import { currentUserOf } from "../user/userActions";
import { SettingsDialogFrame } from "./SettingsDialogFrame";

export function AudioDialog() {
  const t = useText();
  const chime = useClientState((s) => currentUserOf(s)?.playInteractionChime ?? true);
  const dim = useClientState((s) => s.userPrefs?.dictationAudioDim ?? 1);
  const [stored, save] = useSavedValue(dim, setDictationAudioDim);
  // The slider follows the pointer while it is dragged; the value is stored when it is let go.
  const [dragged, setDragged] = useState<number | null>(null);
  const shown = dragged ?? stored;
  return (
    <SettingsDialogFrame flag="audioDialogOpen" title={<Message defaultMessage="Audio" />} testId="audio-dialog">
      <SettingRow
        title={<Message defaultMessage="Interaction chime" />}
        description={<Message defaultMessage="Play a sound when you start or stop recording." />}
        control={<SavedSwitch checked={chime} onSave={setPlayInteractionChime} label={t("Interaction chime")} testId="chime-switch" />}
      />
      <SettingRow
        title={<Message defaultMessage="Dim audio while dictating" />}
        description={<Message defaultMessage="Lower system volume while recording, then restore it when done." />}
      />
      <Box sx={{ display: "flex", alignItems: "center", gap: 2, px: 2, pb: 1 }}>
        <Slider
          min={0}
          max={1}
          step={0.05}
          value={shown}
          onChange={(_, value) => setDragged(value as number)}
          onChangeCommitted={(_, value) => {
            setDragged(null);
            void save(value as number);
          }}
          slotProps={{ input: { "aria-label": t("Dictation audio dim level") } }}
        />
        <Typography data-testid="dim-level" sx={{ minWidth: 44, textAlign: "right" }}>
          {Math.round(shown * 100)}%
        </Typography>
      </Box>
    </SettingsDialogFrame>
  );
}
