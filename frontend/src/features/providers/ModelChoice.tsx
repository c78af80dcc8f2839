// The model choice under a key's card: a field with the provider's models as suggestions, Groq's model list
// from the back end, and the model lists of Ollama and OpenAI-compatible servers, asked again every 3 s
// while shown. Each change is stored on the key at once; a failed store shows the update's snackbar and the
// field falls back to the stored model.
import { Autocomplete, Box, CircularProgress, TextField, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { shellFetch } from "../../bridge/shellFetch";
import { Message, useText } from "../../i18n/Message";
import { useSavedValue } from "../../kit/SavedControls";
import type { ApiKey } from "../../types/records";
import { errorMessage } from "../../utils/common";
import { updateApiKey } from "../apiKeys/apiKeyActions";
import { OpenRouterKeySettings, OpenRouterModelPicker } from "./OpenRouterSettings";
import { modelFieldOf, modelOptions, OLLAMA_DEFAULT_URL, OPENAI_COMPATIBLE_DEFAULT_URL, shownModel, withoutKey, type KeyContext } from "./providerRules";

const log = getLogger();
export const MODEL_POLL_MS = 3000;

type SaveModel = (model: string) => Promise<unknown>;

/** Stores a model on the key; an empty text is sent as null, which leaves the stored model as it is. */
export const saveModelOf = (key: ApiKey, context: KeyContext): SaveModel => (model) =>
  updateApiKey({ id: key.id, [modelFieldOf(context)]: model === "" ? null : model });

/** A free-text field with suggestions; every keystroke is stored. */
export function ModelField({
  value,
  options,
  onSave,
  disabled,
  label,
  placeholder,
  helperText,
}: {
  value: string;
  options: readonly string[];
  onSave: SaveModel;
  disabled?: boolean;
  label?: string;
  placeholder?: string;
  helperText?: string;
}) {
  const t = useText();
  const [shown, change] = useSavedValue(value, onSave);
  return (
    <Autocomplete
      freeSolo
      size="small"
      disabled={disabled}
      options={[...options]}
      inputValue={shown}
      onInputChange={(_, typed) => {
        if (typed !== shown) void change(typed);
      }}
      renderInput={(params) => (
        <TextField {...params} label={label ?? t("Model")} placeholder={placeholder ?? t("Select or type a model")} helperText={helperText} />
      )}
    />
  );
}

/** A plain text field stored at each keystroke (self-hosted servers, manual model names). */
function PlainModelField({ value, onSave, label, placeholder, helperText }: { value: string; onSave: SaveModel; label: string; placeholder: string; helperText?: string }) {
  const [shown, change] = useSavedValue(value, onSave);
  return <TextField size="small" fullWidth label={label} placeholder={placeholder} helperText={helperText} value={shown} onChange={(event) => void change(event.target.value)} />;
}

function Waiting({ children }: { children: React.ReactNode }) {
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 1, color: "text.secondary" }}>
      <CircularProgress size={16} />
      <Typography variant="body2">{children}</Typography>
    </Box>
  );
}

function Note({ children }: { children: React.ReactNode }) {
  return (
    <Typography variant="body2" color="text.secondary">
      {children}
    </Typography>
  );
}

const cleanList = (ids: unknown[]) =>
  ids
    .map((id) => (typeof id === "string" ? id.trim() : ""))
    .filter(Boolean)
    .sort();

/** Groq's models for the key's value, asked again whenever the value changes. */
export function GroqModelChooser({ apiKey, value, onSave }: { apiKey: string | null; value: string; onSave: SaveModel }) {
  const [models, setModels] = useState<string[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!apiKey) return;
    let current = true;
    setFailed(false);
    invokeCommand("fetch_groq_models", { apiKey }).then(
      (ids) => current && setModels(cleanList(ids)),
      (error: unknown) => {
        log.error("Failed to fetch Groq models", withoutKey(errorMessage(error), apiKey));
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [apiKey]);
  if (!apiKey) return <Note><Message defaultMessage="Add an API key to see available models" /></Note>;
  if (failed) return <Note><Message defaultMessage="Unable to fetch models from Groq." /></Note>;
  if (models === null) return <Waiting><Message defaultMessage="Loading models..." /></Waiting>;
  return <ModelField value={value} options={models} onSave={onSave} disabled={models === null} />;
}

type Polled = { status: "checking" | "unavailable" | "ready"; models: string[] };

/**
 * Asks `list` at once and every 3 s while shown (never two at a time): the models, or null while the server
 * is not there. A failure is logged once until the server answers again.
 */
function usePolledModels(list: () => Promise<string[] | null>, failureLog: string, deps: readonly unknown[], secret: string | null): Polled {
  const [polled, setPolled] = useState<Polled>({ status: "checking", models: [] });
  useEffect(() => {
    let stopped = false;
    let running = false;
    let reported = false;
    setPolled({ status: "checking", models: [] });
    const poll = async () => {
      if (running) return;
      running = true;
      try {
        const models = await list();
        reported = false;
        if (!stopped) setPolled(models ? { status: "ready", models } : { status: "unavailable", models: [] });
      } catch (error) {
        if (!reported) log.error(failureLog, withoutKey(errorMessage(error), secret));
        reported = true;
        if (!stopped) setPolled({ status: "unavailable", models: [] });
      } finally {
        running = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), MODEL_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
    // The list is remade on each render; the server's address and key decide when to start again.
  }, deps);
  return polled;
}

const bearer = (value: string | null): Record<string, string> => (value ? { Authorization: `Bearer ${value}` } : {});

/** The model names of an Ollama server: null while its address does not answer with a success. */
export async function listOllamaModels(baseUrl: string | null, apiKey: string | null): Promise<string[] | null> {
  const base = baseUrl || OLLAMA_DEFAULT_URL;
  const headers = bearer(apiKey);
  const check = await shellFetch(base, { method: "GET", headers });
  if (!check.ok) return null;
  const tags = await shellFetch(`${new URL(base).origin}/api/tags`, { method: "GET", headers });
  if (!tags.ok) throw new Error(`Unable to fetch Ollama models (status ${tags.status})`);
  const body = (await tags.json()) as { models?: { name?: unknown }[] } | null;
  return cleanNames((body?.models ?? []).map((m) => m?.name));
}

/** The model ids of an OpenAI-compatible server: null while it lists none (no success answer). */
export async function listOpenAiCompatibleModels(baseUrl: string | null, apiKey: string | null): Promise<string[] | null> {
  const base = (baseUrl?.trim() || OPENAI_COMPATIBLE_DEFAULT_URL).replace(/\/+$/, "");
  const response = await shellFetch(`${new URL(base).origin}/v1/models`, { method: "GET", headers: bearer(apiKey) });
  if (!response.ok) return null;
  const body = (await response.json()) as { data?: { id?: unknown }[] } | null;
  return cleanNames((body?.data ?? []).map((m) => m?.id));
}

const cleanNames = (names: unknown[]) => names.map((n) => (typeof n === "string" ? n.trim() : "")).filter(Boolean);

export function OllamaModelChooser({ keyRecord, value, onSave }: { keyRecord: ApiKey; value: string; onSave: SaveModel }) {
  const { baseUrl, keyFull } = keyRecord;
  const polled = usePolledModels(() => listOllamaModels(baseUrl, keyFull || null), "Failed to fetch Ollama models", [baseUrl, keyFull], keyFull);
  if (polled.status === "checking") return <Waiting><Message defaultMessage="Checking Ollama connection..." /></Waiting>;
  if (polled.status === "unavailable") return <Note><Message defaultMessage="Unable to connect to Ollama at the specified URL." /></Note>;
  return <ModelField value={value} options={polled.models} onSave={onSave} />;
}

export function OpenAiCompatibleModelChooser({ keyRecord, value, onSave }: { keyRecord: ApiKey; value: string; onSave: SaveModel }) {
  const t = useText();
  const { baseUrl, keyFull } = keyRecord;
  const polled = usePolledModels(
    () => listOpenAiCompatibleModels(baseUrl, keyFull || null),
    "Failed to fetch OpenAI-compatible models",
    [baseUrl, keyFull],
    keyFull,
  );
  if (polled.status === "checking") return <Waiting><Message defaultMessage="Checking OpenAI-compatible connection..." /></Waiting>;
  if (polled.status === "unavailable") {
    return (
      <Box sx={{ display: "flex", flexDirection: "column", gap: 1 }}>
        <Note><Message defaultMessage="The server doesn't support model listing. Please enter the model name manually." /></Note>
        <PlainModelField value={value} onSave={onSave} label={t("Model name")} placeholder={t("e.g., gpt-4o-mini")} />
      </Box>
    );
  }
  return <ModelField value={value} options={polled.models} onSave={onSave} />;
}

/**
 * The model choice of one key in a context, by provider. `hideOpenRouterSettings` leaves out the thinking,
 * streaming and routing settings under an OpenRouter key (a page that shows them elsewhere).
 */
export function KeyModelChoice({ keyRecord, context, hideOpenRouterSettings }: { keyRecord: ApiKey; context: KeyContext; hideOpenRouterSettings?: boolean }) {
  const t = useText();
  const { provider } = keyRecord;
  const value = shownModel(keyRecord, context) ?? "";
  const onSave = saveModelOf(keyRecord, context);
  const rewriting = context === "post-processing";
  if (provider === "openrouter" && rewriting) {
    return (
      <Box sx={{ display: "flex", flexDirection: "column", gap: 1.5 }}>
        <OpenRouterModelPicker keyRecord={keyRecord} selectedModelId={value} onSelect={onSave} />
        {!hideOpenRouterSettings && <OpenRouterKeySettings keyRecord={keyRecord} />}
      </Box>
    );
  }
  if (provider === "ollama" && rewriting) return <OllamaModelChooser keyRecord={keyRecord} value={value} onSave={onSave} />;
  if (provider === "openai-compatible" && rewriting) return <OpenAiCompatibleModelChooser keyRecord={keyRecord} value={value} onSave={onSave} />;
  if (provider === "openai-compatible") {
    return <PlainModelField value={value} onSave={onSave} label={t("Model")} placeholder={t("whisper-1")} helperText={t("Transcription model name (e.g. whisper-1)")} />;
  }
  if (provider === "speaches") {
    return (
      <PlainModelField
        value={value}
        onSave={onSave}
        label={t("Model")}
        placeholder={t("Systran/faster-whisper-large-v3")}
        helperText={t("Whisper model ID available in your Speaches instance")}
      />
    );
  }
  if (provider === "groq") return <GroqModelChooser apiKey={keyRecord.keyFull} value={value} onSave={onSave} />;
  const options = modelOptions(provider, context);
  if (options.length > 0) return <ModelField value={value} options={options} onSave={onSave} />;
  return null;
}
