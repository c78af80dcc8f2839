// The key list that the speech-to-text, rewriting and assistant settings embed: one card per stored key
// that serves the list's context (name, provider, the key's last characters — never its value), its model
// choice, test, edit and delete, and the add form under the cards.
//
// To embed it, give it the context, the selected key id and the setter that stores the selection:
//
//   <ApiKeyList context="transcription" selectedApiKeyId={aiTranscription.selectedApiKeyId} onChange={setTranscriptionApiKeyId} />
//   <ApiKeyList context="post-processing" selectedApiKeyId={aiPostProcessing.selectedApiKeyId} onChange={setPostProcessingApiKeyId} />
//   <ApiKeyList context="post-processing" selectedApiKeyId={agentMode.selectedApiKeyId} onChange={setAgentModeApiKeyId} />
//
// (the setters of src/features/user/setters). The keys are loaded by the main window at start; the list
// loads them itself when they are not there yet. A page that shows the OpenRouter settings elsewhere passes
// `hideOpenRouterSettings` and renders `OpenRouterKeySettings` (./OpenRouterSettings) once per OpenRouter key.
import DeleteIcon from "@mui/icons-material/DeleteOutlined";
import EditIcon from "@mui/icons-material/EditOutlined";
import KeyIcon from "@mui/icons-material/KeyOutlined";
import { Box, Button, CircularProgress, IconButton, Paper, Tooltip, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { ConfirmDialog } from "../../kit/Dialogs";
import { EmptyState } from "../../kit/Page";
import { showSnackbar } from "../../state/notices";
import { useClientState } from "../../state/store";
import type { ApiKey } from "../../types/records";
import { loadApiKeys } from "../apiKeys/apiKeyActions";
import { ApiKeyAddForm, ApiKeyEditForm } from "./ApiKeyForms";
import { deleteApiKey } from "./deleteApiKey";
import { runApiKeyTest, type TestedKey } from "./keyTest";
import { KeyModelChoice } from "./ModelChoice";
import { visibleKeys, type KeyContext } from "./providerRules";

export { ApiKeyAddForm, ApiKeyEditForm } from "./ApiKeyForms";
export { OpenRouterKeySettings } from "./OpenRouterSettings";
export type { KeyContext } from "./providerRules";

export interface ApiKeyListProps {
  /** The key the settings use now, or null. */
  selectedApiKeyId: string | null;
  /** Stores a new selection (the list also selects the first key when none of its keys is selected). */
  onChange: (id: string) => unknown;
  context: KeyContext;
  /** Leaves the thinking, streaming and routing settings out from under each OpenRouter card. */
  hideOpenRouterSettings?: boolean;
}

function KeyCard({
  keyRecord,
  context,
  selected,
  busy,
  testing,
  hideOpenRouterSettings,
  onSelect,
  onTest,
  onEdit,
  onDelete,
}: {
  keyRecord: ApiKey;
  context: KeyContext;
  selected: boolean;
  busy: boolean;
  testing: boolean;
  hideOpenRouterSettings?: boolean;
  onSelect: () => void;
  onTest: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const t = useText();
  return (
    <Paper
      variant="outlined"
      data-testid="api-key-card"
      data-selected={selected}
      onClick={onSelect}
      sx={{
        p: 2,
        borderRadius: 2,
        cursor: "pointer",
        borderColor: selected ? "primary.main" : "divider",
        boxShadow: selected ? (theme) => `0 0 0 2px ${theme.palette.primary.main}40` : "none",
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <KeyIcon sx={{ color: selected ? "primary.main" : "text.secondary" }} />
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Typography sx={{ fontWeight: 600 }} noWrap>
            {keyRecord.name}
          </Typography>
          <Typography variant="body2" color="text.secondary" noWrap>
            {keyRecord.provider.toUpperCase()}
            {keyRecord.keySuffix && (
              <>
                {" · "}
                <Message defaultMessage="Ends with {suffix}" values={{ suffix: keyRecord.keySuffix }} />
              </>
            )}
          </Typography>
        </Box>
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }} onClick={(event) => event.stopPropagation()}>
          <Button size="small" variant="outlined" disabled={busy} onClick={onTest}>
            {testing ? <Message defaultMessage="Testing..." /> : <Message defaultMessage="Test" />}
          </Button>
          <Tooltip title={t("Edit key")}>
            <span>
              <IconButton size="small" aria-label={t("Edit key")} disabled={busy} onClick={onEdit}>
                <EditIcon fontSize="small" />
              </IconButton>
            </span>
          </Tooltip>
          <Tooltip title={t("Delete key")}>
            <span>
              <IconButton size="small" aria-label={t("Delete key")} disabled={busy} onClick={onDelete}>
                <DeleteIcon fontSize="small" />
              </IconButton>
            </span>
          </Tooltip>
        </Box>
      </Box>
      <Box sx={{ mt: 1.5, "&:empty": { display: "none" } }} onClick={(event) => event.stopPropagation()}>
        <KeyModelChoice keyRecord={keyRecord} context={context} hideOpenRouterSettings={hideOpenRouterSettings} />
      </Box>
    </Paper>
  );
}

/** The confirmation of a deletion; it cannot be dismissed while the deletion runs. */
function DeleteKeyDialog({ keyRecord, onDelete, onClose }: { keyRecord: ApiKey | null; onDelete: (key: ApiKey) => Promise<void>; onClose: () => void }) {
  const [deleting, setDeleting] = useState(false);
  const name = keyRecord?.name ? <b>{keyRecord.name}</b> : <Message defaultMessage="this API key" />;
  return (
    <ConfirmDialog
      open={keyRecord !== null}
      testId="delete-api-key-dialog"
      title={<Message defaultMessage="Delete API key" />}
      destructive
      confirmLabel={deleting ? <Message defaultMessage="Deleting..." /> : <Message defaultMessage="Delete" />}
      onClose={onClose}
      onConfirm={async () => {
        if (!keyRecord) return;
        setDeleting(true);
        try {
          await onDelete(keyRecord);
          showSnackbar("API key deleted", { mode: "success" });
        } finally {
          setDeleting(false);
        }
      }}
    >
      <Typography>
        <Message defaultMessage="Are you sure you want to delete the API key {keyName}?" values={{ keyName: name }} />
      </Typography>
      <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
        <Message defaultMessage="Removing the key signs you out of that provider on this device." />
      </Typography>
    </ConfirmDialog>
  );
}

/** One mark on at most one key: the last started operation's key, cleared when that operation ends. */
function useMark() {
  const [marked, setMarked] = useState<string | null>(null);
  const latest = useRef(0);
  const run = async (id: string, operation: () => Promise<unknown>) => {
    const turn = ++latest.current;
    setMarked(id);
    try {
      await operation();
    } finally {
      if (turn === latest.current) setMarked(null);
    }
  };
  return [marked, run] as const;
}

/** The key list of one context; see the top of this file for how to embed it. */
export function ApiKeyList({ selectedApiKeyId, onChange, context, hideOpenRouterSettings }: ApiKeyListProps) {
  const { keys, status } = useClientState((s) => ({ keys: s.settings.apiKeys, status: s.settings.apiKeysStatus }));
  const visible = visibleKeys(keys, context);
  const [adding, setAdding] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<ApiKey | null>(null);
  const [testingId, runTest] = useMark();
  const [deletingId, runDelete] = useMark();

  useEffect(() => {
    if (status === "idle") void loadApiKeys();
  }, [status]);

  // With keys to show and none of them selected, the first one is.
  const firstId = visible[0]?.id;
  const selectionShown = visible.some((k) => k.id === selectedApiKeyId);
  useEffect(() => {
    if (firstId && !selectionShown) void Promise.resolve(onChange(firstId)).catch(() => undefined);
    // onChange is the page's setter; a new function each render must not select again.
  }, [firstId, selectionShown]);

  const test = (key: ApiKey, tested: TestedKey = key) => void runTest(key.id, () => runApiKeyTest(tested, context));

  let body: React.ReactNode;
  if (visible.length === 0 && status === "loading") {
    body = (
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, py: 3, justifyContent: "center", color: "text.secondary" }}>
        <CircularProgress size={18} />
        <Typography variant="body2">
          <Message defaultMessage="Loading API keys…" />
        </Typography>
      </Box>
    );
  } else if (visible.length === 0 && status === "error") {
    body = (
      <EmptyState
        title={<Message defaultMessage="Failed to load API keys" />}
        description={<Message defaultMessage="We couldn't load your saved API keys. Please try again." />}
        action={
          <Button variant="outlined" onClick={() => void loadApiKeys()}>
            <Message defaultMessage="Retry" />
          </Button>
        }
      />
    );
  } else if (visible.length === 0 && !adding) {
    body = (
      <EmptyState
        icon={<KeyIcon sx={{ fontSize: 40, opacity: 0.6 }} />}
        title={<Message defaultMessage="No API keys yet" />}
        description={<Message defaultMessage="Connect a transcription provider like Groq with your API key." />}
        action={
          <Button variant="contained" onClick={() => setAdding(true)}>
            <Message defaultMessage="Add API key" />
          </Button>
        }
      />
    );
  } else {
    body = visible.map((key) =>
      key.id === editingId ? (
        <ApiKeyEditForm
          key={key.id}
          keyRecord={key}
          context={context}
          onClose={() => setEditingId(null)}
          testing={testingId === key.id}
          onTest={(merged) => test(key, merged)}
        />
      ) : (
        <KeyCard
          key={key.id}
          keyRecord={key}
          context={context}
          selected={key.id === selectedApiKeyId}
          busy={testingId === key.id || deletingId === key.id}
          testing={testingId === key.id}
          hideOpenRouterSettings={hideOpenRouterSettings}
          onSelect={() => {
            if (key.id !== selectedApiKeyId) void Promise.resolve(onChange(key.id)).catch(() => undefined);
          }}
          onTest={() => test(key)}
          onEdit={() => setEditingId(key.id)}
          onDelete={() => setConfirming(key)}
        />
      ),
    );
  }

  return (
    <Box data-testid="api-key-list" sx={{ display: "flex", flexDirection: "column", gap: 1.5 }}>
      {body}
      {adding ? (
        <ApiKeyAddForm
          context={context}
          onClose={() => setAdding(false)}
          onCreated={(id) => void Promise.resolve(onChange(id)).catch(() => undefined)}
        />
      ) : (
        (visible.length > 0 || status === "error") && (
          <Box>
            <Button variant="text" onClick={() => setAdding(true)}>
              <Message defaultMessage="Add another key" />
            </Button>
          </Box>
        )
      )}
      <DeleteKeyDialog
        keyRecord={confirming}
        onClose={() => setConfirming(null)}
        onDelete={(key) =>
          runDelete(key.id, async () => {
            await deleteApiKey(key.id);
            if (editingId === key.id) setEditingId(null);
          })
        }
      />
    </Box>
  );
}
