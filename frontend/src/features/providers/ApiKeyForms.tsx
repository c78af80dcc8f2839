// The add and edit forms of an API key, shown inline in a key list. The fields follow the provider and the
// list's context; a key field is a password field, and the edit form never shows the stored value.
import { Box, Button, FormControl, FormControlLabel, InputLabel, MenuItem, Paper, Select, Switch, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import type { ApiKey } from "../../types/records";
import { errorMessage } from "../../utils/common";
import { createApiKey, newApiKeyId, updateApiKey } from "../apiKeys/apiKeyActions";
import { CLAUDE_OAUTH_KEY, OLLAMA_DEFAULT_URL, providerChoices, SPEACHES_DEFAULT_URL, type KeyContext } from "./providerRules";
import type { TestedKey } from "./keyTest";

const log = getLogger();

interface FormValues {
  name: string;
  provider: string;
  key: string;
  baseUrl: string;
  azureRegion: string;
  includeV1Path: boolean;
  model: string;
}

const selfHosted = (provider: string) => provider === "ollama" || provider === "openai-compatible";

/** Whether the form has a speech-to-text model field (saved as the key's `transcriptionModel`). */
const hasModelField = (provider: string, context: KeyContext) =>
  provider === "speaches" || (provider === "openai-compatible" && context === "transcription");

/** The base address a form stores for the provider, or undefined when the provider keeps none. */
function baseUrlOf(values: FormValues, context: KeyContext): string | undefined {
  const typed = values.baseUrl.trim();
  if (selfHosted(values.provider)) return typed || OLLAMA_DEFAULT_URL;
  if (values.provider === "speaches") return typed || SPEACHES_DEFAULT_URL;
  if (values.provider === "azure" && context === "post-processing") return typed;
  return undefined;
}

function addFormReady(values: FormValues, context: KeyContext): boolean {
  if (!values.name.trim()) return false;
  const { provider } = values;
  if (provider === "azure") return Boolean(values.key.trim()) && Boolean((context === "transcription" ? values.azureRegion : values.baseUrl).trim());
  if (selfHosted(provider) || provider === "speaches" || provider === "claude-oauth") return true;
  return Boolean(values.key.trim());
}

function editFormReady(values: FormValues, context: KeyContext): boolean {
  if (!values.name.trim()) return false;
  if (values.provider === "azure") return Boolean((context === "transcription" ? values.azureRegion : values.baseUrl).trim());
  return true;
}

/** The provider's own fields, as the add form and the edit form show them. */
function ProviderFields({
  values,
  change,
  context,
  disabled,
  editing,
}: {
  values: FormValues;
  change: (patch: Partial<FormValues>) => void;
  context: KeyContext;
  disabled: boolean;
  editing: boolean;
}) {
  const t = useText();
  const keep = t("Leave blank to keep current key");
  const keyField = (label: string, placeholder: string, hint?: string) => (
    <TextField
      type="password"
      size="small"
      fullWidth
      autoComplete="off"
      label={label}
      placeholder={editing ? keep : placeholder}
      helperText={editing ? keep : hint}
      value={values.key}
      disabled={disabled}
      onChange={(event) => change({ key: event.target.value })}
    />
  );
  const text = (field: "baseUrl" | "azureRegion" | "model", label: string, placeholder: string, hint?: string) => (
    <TextField
      size="small"
      fullWidth
      label={label}
      placeholder={placeholder}
      helperText={hint}
      value={values[field]}
      disabled={disabled}
      onChange={(event) => change({ [field]: event.target.value })}
    />
  );
  const { provider } = values;
  if (provider === "azure" && context === "transcription") {
    return (
      <>
        {text("azureRegion", t("Azure Region"), t("e.g., eastus, westus, northeurope"), t("Azure service region for Speech-to-Text"))}
        {keyField(t("Subscription Key"), t("Paste your Azure subscription key"))}
      </>
    );
  }
  if (provider === "azure") {
    return (
      <>
        {text("baseUrl", t("Azure OpenAI Endpoint"), t("https://your-resource.openai.azure.com"), t("Your Azure OpenAI resource endpoint URL"))}
        {keyField(t("API Key"), t("Paste your Azure OpenAI API key"))}
      </>
    );
  }
  if (selfHosted(provider)) {
    return (
      <>
        {text("baseUrl", t("Base URL"), t("http://127.0.0.1:11434"), t("Leave empty to use the default URL"))}
        {keyField(t("API key (optional)"), t("Leave empty if not required"), t("Only needed if your instance requires authentication"))}
        {provider === "openai-compatible" && (
          <FormControlLabel
            control={<Switch checked={values.includeV1Path} disabled={disabled} onChange={(_, value) => change({ includeV1Path: value })} />}
            label={t("Include /v1 path")}
          />
        )}
        {hasModelField(provider, context) && text("model", t("Model"), t("whisper-1"), t("Transcription model name (e.g. whisper-1)"))}
      </>
    );
  }
  if (provider === "speaches") {
    return (
      <>
        {text("baseUrl", t("Speaches URL"), t("http://localhost:8000"), t("URL of your local Speaches Docker instance"))}
        {text("model", t("Model"), t("Systran/faster-whisper-large-v3"), t("Whisper model ID available in your Speaches instance"))}
      </>
    );
  }
  if (provider === "claude-oauth") {
    return (
      <Typography variant="body2" color="text.secondary">
        <Message defaultMessage="Uses your Claude Code subscription. Make sure you're signed in to Claude Code (run 'claude' in a terminal)." />
      </Typography>
    );
  }
  return keyField(t("API key"), t("Paste your API key"));
}

/** The form's panel; Enter in a field saves, as the Save button does, once the form may be saved. */
function FormFrame({ children, testId, onSubmit }: { children: React.ReactNode; testId: string; onSubmit: () => void }) {
  return (
    <Paper
      variant="outlined"
      component="form"
      noValidate
      data-testid={testId}
      onSubmit={(event: React.FormEvent) => {
        event.preventDefault();
        onSubmit();
      }}
      sx={{ p: 2, display: "flex", flexDirection: "column", gap: 1.5, borderRadius: 2 }}
    >
      {children}
    </Paper>
  );
}

/**
 * The add form of a key list: name, provider and the provider's fields. Saving creates the key (and stores
 * a typed speech-to-text model on it), hands its id to `onCreated` and closes; a failed create keeps the
 * form open with its values.
 */
export function ApiKeyAddForm({ context, onCreated, onClose }: { context: KeyContext; onCreated: (id: string) => void; onClose: () => void }) {
  const t = useText();
  const [values, setValues] = useState<FormValues>({ name: "", provider: "groq", key: "", baseUrl: "", azureRegion: "", includeV1Path: true, model: "" });
  const [saving, setSaving] = useState(false);
  const change = (patch: Partial<FormValues>) => setValues((v) => ({ ...v, ...patch }));
  const choices = providerChoices(context);
  const save = async () => {
    setSaving(true);
    try {
      const { provider } = values;
      const created = await createApiKey({
        id: newApiKeyId(),
        name: values.name.trim(),
        provider,
        key: provider === "claude-oauth" ? CLAUDE_OAUTH_KEY : values.key,
        ...(baseUrlOf(values, context) !== undefined ? { baseUrl: baseUrlOf(values, context) } : {}),
        ...(provider === "azure" && context === "transcription" ? { azureRegion: values.azureRegion.trim() } : {}),
        ...(provider === "openai-compatible" ? { includeV1Path: values.includeV1Path } : {}),
      });
      const model = values.model.trim();
      if (model && hasModelField(provider, context)) {
        // The key exists by now: a failed model store shows its snackbar and the key stays, without the model.
        await updateApiKey({ id: created.id, transcriptionModel: model }).catch(() => undefined);
      }
      onCreated(created.id);
      onClose();
    } catch (error) {
      log.error("Failed to save API key", errorMessage(error));
      setSaving(false);
    }
  };
  return (
    <FormFrame testId="api-key-add-form" onSubmit={() => !saving && addFormReady(values, context) && void save()}>
      <TextField size="small" fullWidth autoFocus label={t("Key name")} placeholder={t("e.g., My API Key")} value={values.name} disabled={saving} onChange={(e) => change({ name: e.target.value })} />
      <FormControl size="small" fullWidth disabled={saving}>
        <InputLabel id={`provider-${context}`}>{t("Provider")}</InputLabel>
        <Select labelId={`provider-${context}`} label={t("Provider")} value={values.provider} onChange={(e) => change({ provider: String(e.target.value), key: "" })}>
          {choices.map((choice) => (
            <MenuItem key={`${choice.value}-${choice.label.id}`} value={choice.value}>
              <Message descriptor={choice.label} />
            </MenuItem>
          ))}
        </Select>
      </FormControl>
      <ProviderFields values={values} change={change} context={context} disabled={saving} editing={false} />
      <Box sx={{ display: "flex", justifyContent: "flex-end", gap: 1 }}>
        <Button onClick={onClose} disabled={saving}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button type="submit" variant="contained" disabled={saving || !addFormReady(values, context)}>
          {saving ? <Message defaultMessage="Saving..." /> : <Message defaultMessage="Save" />}
        </Button>
      </Box>
    </FormFrame>
  );
}

/**
 * The edit form of one key, in place of its card: the name and the provider's fields prefilled, the key
 * field empty ("Leave blank to keep current key"). `onTest` tests the stored key with the unsaved values;
 * `testing` marks that test as running.
 */
export function ApiKeyEditForm({
  keyRecord,
  context,
  onClose,
  onTest,
  testing,
}: {
  keyRecord: ApiKey;
  context: KeyContext;
  onClose: () => void;
  onTest: (key: TestedKey & { name: string }) => void;
  testing?: boolean;
}) {
  const t = useText();
  const [values, setValues] = useState<FormValues>({
    name: keyRecord.name,
    provider: keyRecord.provider,
    key: "",
    baseUrl: keyRecord.baseUrl ?? "",
    azureRegion: keyRecord.azureRegion ?? "",
    includeV1Path: keyRecord.includeV1Path ?? true,
    model: keyRecord.transcriptionModel ?? "",
  });
  const [saving, setSaving] = useState(false);
  const change = (patch: Partial<FormValues>) => setValues((v) => ({ ...v, ...patch }));
  const { provider } = values;
  const merged = () => ({
    ...keyRecord,
    name: values.name.trim(),
    keyFull: values.key ? values.key : keyRecord.keyFull,
    baseUrl: baseUrlOf(values, context) ?? keyRecord.baseUrl,
    azureRegion: provider === "azure" && context === "transcription" ? values.azureRegion.trim() : keyRecord.azureRegion,
  });
  const save = async () => {
    setSaving(true);
    try {
      await updateApiKey({
        id: keyRecord.id,
        name: values.name.trim(),
        ...(values.key ? { key: values.key } : {}),
        baseUrl: baseUrlOf(values, context) ?? keyRecord.baseUrl,
        azureRegion: provider === "azure" && context === "transcription" ? values.azureRegion.trim() : keyRecord.azureRegion,
        includeV1Path: provider === "openai-compatible" ? values.includeV1Path : keyRecord.includeV1Path,
        ...(hasModelField(provider, context) ? { transcriptionModel: values.model.trim() || null } : {}),
      });
      onClose();
    } catch {
      // The update has shown its failure; the form stays open with its values.
      setSaving(false);
    }
  };
  return (
    <FormFrame testId="api-key-edit-form" onSubmit={() => !saving && editFormReady(values, context) && void save()}>
      <Typography variant="body2" color="text.secondary">
        <Message defaultMessage="Provider: {provider}" values={{ provider: keyRecord.provider.toUpperCase() }} />
      </Typography>
      <TextField size="small" fullWidth label={t("Key name")} value={values.name} disabled={saving} onChange={(e) => change({ name: e.target.value })} />
      <ProviderFields values={values} change={change} context={context} disabled={saving} editing />
      <Box sx={{ display: "flex", justifyContent: "flex-end", gap: 1 }}>
        <Button onClick={() => onTest(merged())} disabled={saving || testing}>
          {testing ? <Message defaultMessage="Testing..." /> : <Message defaultMessage="Test" />}
        </Button>
        <Button onClick={onClose} disabled={saving}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button type="submit" variant="contained" disabled={saving || !editFormReady(values, context)}>
          {saving ? <Message defaultMessage="Saving..." /> : <Message defaultMessage="Save" />}
        </Button>
      </Box>
    </FormFrame>
  );
}
