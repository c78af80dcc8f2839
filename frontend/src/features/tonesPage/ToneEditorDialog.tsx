// The one tone editor of the main window: writes a new tone (blank, or a copy of another), changes the
// user's own, deletes it. A tone made from an app row is given to that app.
import { Button, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { ConfirmDialog, FormDialog, FormTextField } from "../../kit/Dialogs";
import { getState, useClientState } from "../../state/store";
import { closeToneEditor } from "../../state/tones";
import type { ToneRecord } from "../../types/records";
import { setAppTargetTone } from "../appTargets/appTargetActions";
import { getToneById } from "../tones/selectors";
import { removeTone, saveTone } from "../tones/toneActions";

export const NAME_LIMIT = 120;
export const PROMPT_LIMIT = 8000;

/** One more than the largest sort order of every tone in the store, system tones included; 0 with none. */
export function nextSortOrder(tones: readonly ToneRecord[]): number {
  return tones.length === 0 ? 0 : Math.max(...tones.map((t) => t.sortOrder)) + 1;
}

export function ToneEditorDialog() {
  const t = useText();
  const editor = useClientState((s) => s.toneEditor);
  const tone = useClientState((s) => getToneById(s, s.toneEditor.toneId));
  const original = useClientState((s) => getToneById(s, s.toneEditor.duplicateOfToneId));
  const editing = editor.mode === "edit" && tone !== null;
  const initial = editing ? { name: tone.name, prompt: tone.promptTemplate } : original ? { name: t("{name} (my version)", { name: original.name }), prompt: original.promptTemplate } : { name: "", prompt: "" };
  const [name, setName] = useState(initial.name);
  const [prompt, setPrompt] = useState(initial.prompt);
  const [confirming, setConfirming] = useState(false);

  // Each opening starts from the tone (or the copy) as it is then.
  useEffect(() => {
    if (!editor.open) return;
    setName(initial.name.slice(0, NAME_LIMIT));
    setPrompt(initial.prompt.slice(0, PROMPT_LIMIT));
  }, [editor.open, editor.mode, editor.toneId, editor.duplicateOfToneId]);

  const unchanged = editing && name.trim() === tone.name && prompt.trim() === tone.promptTemplate;
  const blocked = name.trim() === "" || prompt.trim() === "" || unchanged;

  const submit = async () => {
    if (editing) {
      await saveTone({ ...tone, name: name.trim(), promptTemplate: prompt.trim() });
      return;
    }
    const created: ToneRecord = {
      id: crypto.randomUUID(),
      name: name.trim(),
      promptTemplate: prompt.trim(),
      isSystem: false,
      createdAt: Date.now(),
      sortOrder: nextSortOrder(Object.values(getState().toneById)),
    };
    await saveTone(created);
    if (editor.targetId) await setAppTargetTone(editor.targetId, created.id);
  };

  const title = editing ? (
    <Message defaultMessage="Edit tone" />
  ) : original ? (
    <Message defaultMessage="Your version of {name}" values={{ name: original.name }} />
  ) : (
    <Message defaultMessage="Create tone" />
  );

  return (
    <>
      <FormDialog
        open={editor.open}
        title={title}
        submitLabel={editing ? <Message defaultMessage="Save changes" /> : <Message defaultMessage="Create" />}
        submitDisabled={blocked}
        onSubmit={submit}
        onClose={closeToneEditor}
        testId="tone-editor"
        secondaryAction={
          editing && !tone.isSystem ? (
            <Button color="error" onClick={() => setConfirming(true)}>
              <Message defaultMessage="Delete" />
            </Button>
          ) : undefined
        }
      >
        <Typography variant="body2" color="text.secondary" sx={{ mb: 1 }}>
          <Message defaultMessage="A tone is one instruction, sent to the model along with your transcript. Write it as directions: what to keep, what to change, what to never do." />
        </Typography>
        <FormTextField
          label={t("Name")}
          placeholder={t("Casual, Formal, Business...")}
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value.slice(0, NAME_LIMIT))}
          slotProps={{ htmlInput: { maxLength: NAME_LIMIT } }}
        />
        <FormTextField
          label={t("Prompt")}
          placeholder={t("Make it sound like a professional but friendly email. Use jargon and fun words.")}
          value={prompt}
          multiline
          rows={7}
          onChange={(event) => setPrompt(event.target.value.slice(0, PROMPT_LIMIT))}
          slotProps={{ htmlInput: { maxLength: PROMPT_LIMIT } }}
          helperText={`${prompt.length}/${PROMPT_LIMIT}`}
        />
      </FormDialog>
      <ConfirmDialog
        open={confirming}
        title={<Message defaultMessage="Delete tone" />}
        confirmLabel={<Message defaultMessage="Delete" />}
        destructive
        onClose={() => setConfirming(false)}
        onConfirm={async () => {
          if (!tone) return;
          await removeTone(tone.id);
          closeToneEditor();
        }}
        testId="delete-tone"
      >
        <Message defaultMessage="Are you sure you want to delete this tone?" />
      </ConfirmDialog>
    </>
  );
}
