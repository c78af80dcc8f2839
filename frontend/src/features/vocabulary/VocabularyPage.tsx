// The vocabulary page: spellings (kept exactly as written) and replacements (said one way, written
// another). Rows are edited in place and saved when a field is left.
import AddIcon from "@mui/icons-material/Add";
import ArrowForwardIcon from "@mui/icons-material/ArrowForward";
import DeleteIcon from "@mui/icons-material/DeleteOutlined";
import { Box, Button, IconButton, InputBase, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { PageColumn, SettingsSection } from "../../kit/Page";
import { useClientState } from "../../state/store";
import type { Term } from "../../types/records";
import { AddTermDialog } from "./AddTermDialog";
import { deleteTerm, isReplacement, loadTerms, updateTerm } from "./termActions";

const log = getLogger();
const quietly = (action: Promise<unknown>) => void action.catch((error: unknown) => log.error("Vocabulary action failed:", error));

function TermField({ value, onChange, onBlur, placeholder, grow, testId }: { value: string; onChange: (v: string) => void; onBlur: () => void; placeholder: string; grow?: boolean; testId: string }) {
  const empty = value.trim() === "";
  return (
    <InputBase
      value={value}
      placeholder={placeholder}
      onChange={(event) => onChange(event.target.value)}
      onBlur={onBlur}
      multiline={grow}
      error={empty}
      inputProps={{ "aria-label": placeholder, "aria-invalid": empty, "data-testid": testId }}
      sx={{
        flex: grow ? 1 : undefined,
        width: grow ? undefined : "38%",
        px: 1,
        py: 0.5,
        // One height for single-line and growing fields, so a replacement's two sides line up.
        "& .MuiInputBase-input": { py: 0.5, lineHeight: 1.5 },
        border: 1,
        borderRadius: 1,
        borderColor: empty ? "error.main" : "divider",
        "&.Mui-focused": { borderColor: empty ? "error.main" : "primary.main" },
      }}
    />
  );
}

function TermRow({ term }: { term: Term }) {
  const t = useText();
  const replacement = isReplacement(term);
  const [source, setSource] = useState(term.sourceValue);
  const [destination, setDestination] = useState(term.destinationValue);
  // The fields follow the stored term while it changes elsewhere (or is put back after a failed save).
  useEffect(() => setSource(term.sourceValue), [term.sourceValue]);
  useEffect(() => setDestination(term.destinationValue), [term.destinationValue]);
  const save = () => {
    if (source === term.sourceValue && destination === term.destinationValue) return;
    updateTerm({ ...term, sourceValue: source, destinationValue: destination }).catch(() => {
      // The store is back at the stored term; so are the fields.
      setSource(term.sourceValue);
      setDestination(term.destinationValue);
    });
  };
  return (
    <Box data-testid={`term-${term.id}`} sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 1 }}>
      <TermField value={source} onChange={setSource} onBlur={save} placeholder={replacement ? t("What you say") : t("Word or name")} grow={!replacement} testId="term-source" />
      {replacement && (
        <>
          <ArrowForwardIcon fontSize="small" sx={{ color: "text.secondary" }} data-testid="term-arrow" />
          <TermField value={destination} onChange={setDestination} onBlur={save} placeholder={t("What lands in the app")} grow testId="term-destination" />
        </>
      )}
      <IconButton aria-label={t("Delete vocabulary entry {term}", { term: term.sourceValue })} onClick={() => quietly(deleteTerm(term.id))}>
        <DeleteIcon fontSize="small" />
      </IconButton>
    </Box>
  );
}

function TermSection({ replacements, terms, onAdd }: { replacements: boolean; terms: Term[]; onAdd: () => void }) {
  return (
    <Box data-testid={replacements ? "replacements" : "spellings"}>
      <SettingsSection
        title={replacements ? <Message defaultMessage="Replacements" /> : <Message defaultMessage="Spellings" />}
        description={
          replacements ? (
            <Message defaultMessage="Say one thing, get another. What you say is on the left; what lands in the app is on the right." />
          ) : (
            <Message defaultMessage="A word written the way it should appear. Add “Claude Code” and you stop getting “cloud code”." />
          )
        }
      >
        {terms.length === 0 ? (
          <Typography variant="body2" color="text.secondary" sx={{ px: 2, py: 2 }}>
            {replacements ? (
              <Message defaultMessage="Nothing here yet. Good for a shorthand you want expanded, or a word the transcriber will never hear correctly." />
            ) : (
              <Message defaultMessage="Nothing here yet. Start with the names and technical terms you say most often." />
            )}
          </Typography>
        ) : (
          terms.map((term) => <TermRow key={term.id} term={term} />)
        )}
      </SettingsSection>
      <Button startIcon={<AddIcon />} sx={{ mt: 1 }} onClick={onAdd}>
        {replacements ? <Message defaultMessage="Add a replacement" /> : <Message defaultMessage="Add a spelling" />}
      </Button>
    </Box>
  );
}

export function VocabularyPage() {
  const terms = useClientState((s) => s.dictionary.termIds.map((id) => s.termById[id]).filter(Boolean));
  const [adding, setAdding] = useState<null | { replacement: boolean }>(null);
  useEffect(() => {
    loadTerms().catch(() => undefined);
  }, []);
  return (
    <PageColumn
      title={<Message defaultMessage="Vocabulary" />}
      subtitle={
        <Message defaultMessage="The words that are yours: names, products, jargon, anything speech-to-text keeps guessing wrong. Every entry here goes out with your dictation, so the model spells them your way instead of hearing what they sound like." />
      }
    >
      <TermSection replacements={false} terms={terms.filter((t) => !isReplacement(t))} onAdd={() => setAdding({ replacement: false })} />
      <TermSection replacements terms={terms.filter(isReplacement)} onAdd={() => setAdding({ replacement: true })} />
      <AddTermDialog open={adding !== null} replacement={adding?.replacement ?? false} onClose={() => setAdding(null)} />
    </PageColumn>
  );
}
