// One tone on the tones page: its name and chips, what it does, what it makes of the example dictation,
// and its full instruction on demand.
import { Box, Button, Chip, Stack, Typography } from "@mui/material";
import { useState } from "react";
import { openToneEditor } from "../../state/tones";
import type { ToneRecord } from "../../types/records";
import type { TextDescriptor } from "../../i18n/messageId";
import { Message, useText } from "../../i18n/Message";
import { EXAMPLE_FIRST_SENTENCE, EXAMPLE_OUTPUTS, flattenPrompt } from "./toneText";

function ExampleOutput({ example }: { example: TextDescriptor }) {
  const t = useText();
  return <>{t(example, { first: t(EXAMPLE_FIRST_SENTENCE) })}</>;
}

export function ToneCard({ tone, inUse }: { tone: ToneRecord; inUse: "Selected" | "Default" | null }) {
  const [expanded, setExpanded] = useState(false);
  const example = EXAMPLE_OUTPUTS[tone.id];
  return (
    <Box data-testid={`tone-card-${tone.id}`} sx={{ px: 2, py: 1.5 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, flexWrap: "wrap" }}>
        <Typography sx={{ fontWeight: 600 }}>{tone.name}</Typography>
        {inUse === "Selected" && <Chip size="small" color="primary" label={<Message defaultMessage="Selected" />} />}
        {inUse === "Default" && <Chip size="small" color="primary" label={<Message defaultMessage="Default" />} />}
        {!tone.isSystem && <Chip size="small" variant="outlined" label={<Message defaultMessage="Yours" />} />}
        <Box sx={{ flex: 1 }} />
        <Button size="small" onClick={() => setExpanded((x) => !x)} aria-expanded={expanded}>
          {expanded ? <Message defaultMessage="Hide instruction" /> : <Message defaultMessage="Instruction" />}
        </Button>
        {tone.isSystem ? (
          <Button size="small" onClick={() => openToneEditor({ mode: "create", duplicateOfToneId: tone.id })}>
            <Message defaultMessage="Duplicate & edit" />
          </Button>
        ) : (
          <Button size="small" onClick={() => openToneEditor({ mode: "edit", toneId: tone.id })}>
            <Message defaultMessage="Edit" />
          </Button>
        )}
      </Box>
      <Typography variant="body2" color="text.secondary" sx={{ mt: 0.25 }}>
        {tone.description || flattenPrompt(tone.promptTemplate)}
      </Typography>
      <Stack spacing={1} sx={{ mt: example || expanded ? 1 : 0 }}>
        {example && (
          <Box sx={{ bgcolor: "action.hover", borderRadius: 1, px: 1.5, py: 1 }}>
            <Typography variant="caption" color="text.secondary" component="p" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="You get" />
            </Typography>
            <Typography variant="body2" sx={{ whiteSpace: "pre-line" }}>
              <ExampleOutput example={example} />
            </Typography>
          </Box>
        )}
        {expanded && (
          <Box data-testid="tone-instruction" sx={{ borderLeft: 3, borderColor: "divider", pl: 1.5 }}>
            <Typography variant="caption" color="text.secondary" component="p" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="Sent to the model with every transcript" />
            </Typography>
            <Typography variant="body2" sx={{ whiteSpace: "pre-wrap", fontFamily: "monospace", fontSize: "0.8rem" }}>
              {tone.promptTemplate}
            </Typography>
          </Box>
        )}
      </Stack>
    </Box>
  );
}
