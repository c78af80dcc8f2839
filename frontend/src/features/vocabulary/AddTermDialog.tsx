// Adds a replacement, or several spellings at once (one a line).
import { FormControlLabel, Switch, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { FormDialog, FormTextField } from "../../kit/Dialogs";
import { createSpellings, createTerm } from "./termActions";

const log = getLogger();

/** The spellings of the text: each non-empty line, trimmed, in order. */
export const spellingLines = (text: string) =>
  text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");

export function AddTermDialog({ open, replacement: startAsReplacement, onClose }: { open: boolean; replacement: boolean; onClose: () => void }) {
  const t = useText();
  const [replacement, setReplacement] = useState(startAsReplacement);
  const [source, setSource] = useState("");
  const [destination, setDestination] = useState("");
  const [spellings, setSpellings] = useState("");
  useEffect(() => {
    if (!open) return;
    setReplacement(startAsReplacement);
    setSource("");
    setDestination("");
    setSpellings("");
  }, [open, startAsReplacement]);

  const lines = spellingLines(spellings);
  const ready = replacement ? source.trim() !== "" && destination.trim() !== "" : lines.length > 0;
  const submit = () => {
    // The dialog closes at once; each term shows in the list while its save runs.
    if (replacement) {
      createTerm({ sourceValue: source.trim(), destinationValue: destination.trim(), isReplacement: true }).catch((error: unknown) => log.error("Failed to add replacement", error));
    } else {
      void createSpellings(lines);
    }
  };
  return (
    <FormDialog
      open={open}
      title={replacement ? <Message defaultMessage="Add a replacement" /> : <Message defaultMessage="Add a spelling" />}
      submitLabel={!replacement && lines.length > 1 ? <Message defaultMessage="Add ({count})" values={{ count: lines.length }} /> : <Message defaultMessage="Add" />}
      submitDisabled={!ready}
      onSubmit={submit}
      onClose={onClose}
      maxWidth="xs"
      testId="add-term"
    >
      <FormControlLabel control={<Switch checked={replacement} onChange={(_, on) => setReplacement(on)} />} label={<Message defaultMessage="Replacement" />} sx={{ mb: 1 }} />
      {replacement ? (
        <>
          <Typography variant="body2" color="text.secondary">
            <Message defaultMessage="Say the first word and the second one is what lands." />
          </Typography>
          <FormTextField label={t("What you say")} value={source} autoFocus onChange={(event) => setSource(event.target.value)} />
          <Typography variant="body2" sx={{ mt: 1 }}>
            <Message defaultMessage="Replace with" />
          </Typography>
          <FormTextField label={t("What lands in the app")} value={destination} onChange={(event) => setDestination(event.target.value)} />
        </>
      ) : (
        <>
          <Typography variant="body2" color="text.secondary">
            <Message defaultMessage="A word kept exactly as you write it here, every time you say it." />
          </Typography>
          <FormTextField
            placeholder={t("A name, a product, a piece of jargon")}
            slotProps={{ htmlInput: { "aria-label": t("A name, a product, a piece of jargon") } }}
            helperText={t("Add several at once by putting each on a new line.")}
            value={spellings}
            multiline
            minRows={3}
            autoFocus
            onChange={(event) => setSpellings(event.target.value)}
          />
        </>
      )}
    </FormDialog>
  );
}
