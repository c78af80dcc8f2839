// The choice of tone and language for transcribing a stored recording again. "Transcribe" closes the
// dialog at once; the run goes on in the background and its row shows it until it ends.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle, FormControl, InputLabel, MenuItem, Select, Stack } from "@mui/material";
import { useEffect, useState } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { setRetranscribeDialog } from "../../state/history";
import { getState, useClientState } from "../../state/store";
import { resolveDictationLanguage } from "../language/dictationLanguage";
import { dictationLanguageOptions } from "../language/languages";
import { getVisibleToneIds } from "../tones/selectors";
import { runRetranscription } from "./retranscribe";

const log = getLogger();

export function RetranscribeDialog() {
  const t = useText();
  const { open, id } = useClientState((s) => ({ open: s.transcriptions.retranscribeDialogOpen, id: s.transcriptions.retranscribeDialogTranscriptionId }));
  const tones = useClientState((s) => getVisibleToneIds(s).map((toneId) => ({ id: toneId, name: s.toneById[toneId]?.name ?? toneId })));
  const [toneId, setToneId] = useState("");
  const [language, setLanguage] = useState("auto");

  useEffect(() => {
    if (!open) return;
    const state = getState();
    setToneId(getVisibleToneIds(state)[0] ?? "");
    let alive = true;
    resolveDictationLanguage(state).then(
      (code) => alive && setLanguage(code),
      (error: unknown) => {
        log.warning("Failed to resolve the dictation language:", error);
        if (alive) setLanguage("auto");
      },
    );
    return () => {
      alive = false;
    };
  }, [open]);

  const close = () => setRetranscribeDialog(null);
  const transcribe = () => {
    close();
    if (id) void runRetranscription(id, { toneId: toneId || null, language });
  };
  return (
    <Dialog open={open} onClose={close} maxWidth="xs" fullWidth data-testid="retranscribe-dialog" aria-label={t("Retranscribe")}>
      <DialogTitle>
        <Message defaultMessage="Retranscribe" />
      </DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ pt: 1 }}>
          <FormControl fullWidth size="small">
            <InputLabel id="retranscribe-tone">{t("Tone")}</InputLabel>
            <Select labelId="retranscribe-tone" label={t("Tone")} value={tones.some((tone) => tone.id === toneId) ? toneId : ""} onChange={(e) => setToneId(String(e.target.value))}>
              {tones.map((tone) => (
                <MenuItem key={tone.id} value={tone.id}>
                  {tone.name}
                </MenuItem>
              ))}
            </Select>
          </FormControl>
          <FormControl fullWidth size="small">
            <InputLabel id="retranscribe-language">{t("Language")}</InputLabel>
            <Select
              labelId="retranscribe-language"
              label={t("Language")}
              value={language}
              onChange={(e) => setLanguage(String(e.target.value))}
              MenuProps={{ slotProps: { paper: { sx: { maxHeight: 300 } } } }}
            >
              {dictationLanguageOptions.map((option) => (
                <MenuItem key={option.code} value={option.code}>
                  {option.code === "auto" ? <Message defaultMessage="Auto-detect" /> : option.name}
                </MenuItem>
              ))}
            </Select>
          </FormControl>
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button variant="contained" disabled={!id} onClick={transcribe}>
          <Message defaultMessage="Transcribe" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
