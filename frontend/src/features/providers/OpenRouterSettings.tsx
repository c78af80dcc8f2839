// What an OpenRouter key carries beyond the common key fields: the model picker (search, favourites, a
// virtualised list of OpenRouter's models), the thinking and streaming switches, and the advanced routing
// among OpenRouter's providers.
import ArrowDownwardIcon from "@mui/icons-material/ArrowDownward";
import ArrowUpwardIcon from "@mui/icons-material/ArrowUpward";
import CloseIcon from "@mui/icons-material/Close";
import ExpandLessIcon from "@mui/icons-material/ExpandLess";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import SearchIcon from "@mui/icons-material/Search";
import StarIcon from "@mui/icons-material/Star";
import StarBorderIcon from "@mui/icons-material/StarBorder";
import {
  Box,
  ButtonBase,
  CircularProgress,
  Divider,
  FormControl,
  FormControlLabel,
  IconButton,
  InputAdornment,
  InputLabel,
  MenuItem,
  Paper,
  Radio,
  RadioGroup,
  Select,
  Switch,
  TextField,
  Typography,
} from "@mui/material";
import { useMemo, useState, type ReactNode } from "react";
import { Message, useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { useSavedValue } from "../../kit/SavedControls";
import { useClientState } from "../../state/store";
import type { ApiKey } from "../../types/records";
import {
  configOf,
  favoritesOf,
  loadOpenRouterModels,
  loadOpenRouterProviders,
  setOpenRouterQuery,
  setOpenRouterRouting,
  setOpenRouterStreaming,
  setOpenRouterThinking,
  toggleOpenRouterFavorite,
  type OpenRouterModel,
  type OpenRouterProvider,
  type ProviderRouting,
} from "./openRouterActions";

const LIST_HEIGHT = 320;
const HEADER_HEIGHT = 32;
const ROW_HEIGHT = 56;
const DIVIDER_HEIGHT = 9;

type Row =
  | { kind: "header"; title: ReactNode; count: number }
  | { kind: "divider" }
  | { kind: "model"; model: OpenRouterModel; favorite: boolean };

const heightOf = (row: Row) => (row.kind === "header" ? HEADER_HEIGHT : row.kind === "divider" ? DIVIDER_HEIGHT : ROW_HEIGHT);

/** The picker's rows for a query: the favourites first (when any match), then all the others. */
export function pickerRows(models: readonly OpenRouterModel[], favorites: readonly string[], query: string): Row[] {
  const needle = query.trim().toLowerCase();
  const filtered = needle
    ? models.filter((m) => (m.name ?? "").toLowerCase().includes(needle) || m.id.toLowerCase().includes(needle))
    : [...models];
  const starred = filtered.filter((m) => favorites.includes(m.id));
  const others = filtered.filter((m) => !favorites.includes(m.id));
  const rows: Row[] = [];
  if (starred.length > 0) {
    rows.push({ kind: "header", title: <Message defaultMessage="Favorites" />, count: starred.length });
    rows.push(...starred.map((model) => ({ kind: "model" as const, model, favorite: true })));
    rows.push({ kind: "divider" });
  }
  rows.push({ kind: "header", title: <Message defaultMessage="All Models" />, count: others.length });
  rows.push(...others.map((model) => ({ kind: "model" as const, model, favorite: false })));
  return rows;
}

/** Only the rows inside the 320-pixel box (and a few around it) are drawn. */
function VirtualRows({ rows, render }: { rows: Row[]; render: (row: Row, index: number) => ReactNode }) {
  const [scrollTop, setScrollTop] = useState(0);
  const tops = useMemo(() => {
    const out: number[] = [];
    let top = 0;
    for (const row of rows) {
      out.push(top);
      top += heightOf(row);
    }
    out.push(top);
    return out;
  }, [rows]);
  const total = tops[tops.length - 1];
  const from = scrollTop - ROW_HEIGHT * 3;
  const to = scrollTop + LIST_HEIGHT + ROW_HEIGHT * 3;
  const shown: ReactNode[] = [];
  rows.forEach((row, i) => {
    if (tops[i + 1] < from || tops[i] > to) return;
    shown.push(
      <Box key={i} sx={{ position: "absolute", top: tops[i], left: 0, right: 0, height: heightOf(row) }}>
        {render(row, i)}
      </Box>,
    );
  });
  return (
    <Box data-testid="openrouter-model-list" sx={{ height: LIST_HEIGHT, overflowY: "auto", position: "relative" }} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <Box sx={{ height: total, position: "relative" }}>{shown}</Box>
    </Box>
  );
}

function ModelRow({ model, favorite, selected, onSelect, onStar }: { model: OpenRouterModel; favorite: boolean; selected: boolean; onSelect: () => void; onStar: () => void }) {
  const t = useText();
  const [hovered, setHovered] = useState(false);
  return (
    <Box
      role="option"
      aria-selected={selected}
      data-testid="openrouter-model"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={onSelect}
      sx={{
        height: "100%",
        display: "flex",
        alignItems: "center",
        gap: 1,
        px: 1.5,
        cursor: "pointer",
        bgcolor: selected || hovered ? "action.hover" : undefined,
      }}
    >
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography noWrap sx={{ fontWeight: selected ? 700 : 400 }}>
          {model.name ?? model.id}
        </Typography>
        <Typography variant="caption" color="text.secondary" noWrap component="div">
          {model.id}
        </Typography>
      </Box>
      {(hovered || favorite) && (
        <IconButton
          size="small"
          aria-label={favorite ? t("Remove from favorites") : t("Add to favorites")}
          onClick={(event) => {
            event.stopPropagation();
            onStar();
          }}
          sx={{ color: favorite ? "warning.main" : "text.secondary" }}
        >
          {favorite ? <StarIcon fontSize="small" /> : <StarBorderIcon fontSize="small" />}
        </IconButton>
      )}
      {selected && !hovered && !favorite && (
        <Typography variant="caption" color="primary">
          <Message defaultMessage="Selected" />
        </Typography>
      )}
    </Box>
  );
}

/**
 * The model picker of one OpenRouter key: closed, a box with the selected model; open, a search over
 * OpenRouter's models with the key's favourites first. Selecting hands the model's id to `onSelect`.
 */
export function OpenRouterModelPicker({
  keyRecord,
  selectedModelId,
  onSelect,
  disabled,
}: {
  keyRecord: ApiKey;
  selectedModelId: string | null;
  onSelect: (modelId: string) => unknown;
  disabled?: boolean;
}) {
  const t = useText();
  const [open, setOpen] = useState(false);
  const { models, status, query } = useClientState((s) => ({
    models: s.settings.openRouterModels as OpenRouterModel[],
    status: s.settings.openRouterModelsStatus,
    query: s.settings.openRouterSearchQuery,
  }));
  const favorites = favoritesOf(configOf(keyRecord.openRouterConfig));
  const selectedName = models.find((m) => m?.id === selectedModelId)?.name ?? selectedModelId;
  const close = () => {
    setOpen(false);
    setOpenRouterQuery("");
  };
  const openPicker = () => {
    if (disabled) return;
    setOpen(true);
    if (status === "idle") void loadOpenRouterModels();
  };
  const rows = useMemo(() => pickerRows(models.filter((m) => m && typeof m.id === "string"), favorites, query), [models, favorites, query]);

  if (!open) {
    return (
      <ButtonBase
        data-testid="openrouter-picker"
        onClick={openPicker}
        disabled={disabled}
        sx={{ display: "flex", alignItems: "center", width: "100%", textAlign: "left", border: 1, borderColor: "divider", borderRadius: 1, px: 1.5, py: 0.75, opacity: disabled ? 0.5 : 1 }}
      >
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Typography variant="caption" color="text.secondary" component="div">
            <Message defaultMessage="Model" />
          </Typography>
          <Typography noWrap>{selectedName ?? <Message defaultMessage="Select a model" />}</Typography>
        </Box>
        <ExpandMoreIcon sx={{ color: "text.secondary" }} />
      </ButtonBase>
    );
  }
  let body: ReactNode = null;
  if (status === "loading") {
    body = (
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, p: 2, color: "text.secondary" }}>
        <CircularProgress size={16} />
        <Typography variant="body2">
          <Message defaultMessage="Loading models..." />
        </Typography>
      </Box>
    );
  } else if (status === "error") {
    body = (
      <Typography variant="body2" color="error" sx={{ p: 2 }}>
        <Message defaultMessage="Failed to load models" />
      </Typography>
    );
  } else if (status === "success") {
    body =
      rows.length === 1 ? (
        <Typography variant="body2" color="text.secondary" sx={{ p: 2 }}>
          <Message defaultMessage="No models found" />
        </Typography>
      ) : (
        <VirtualRows
          rows={rows}
          render={(row) => {
            if (row.kind === "divider") return <Divider sx={{ my: 0.5 }} />;
            if (row.kind === "header") {
              return (
                <Typography variant="overline" color="text.secondary" sx={{ display: "block", px: 1.5, lineHeight: `${HEADER_HEIGHT}px` }}>
                  {row.title} ({row.count})
                </Typography>
              );
            }
            return (
              <ModelRow
                model={row.model}
                favorite={row.favorite}
                selected={row.model.id === selectedModelId}
                onStar={() => void toggleOpenRouterFavorite(keyRecord.id, row.model.id).catch(() => undefined)}
                onSelect={() => {
                  onSelect(row.model.id);
                  close();
                }}
              />
            );
          }}
        />
      );
  }
  return (
    <Paper variant="outlined" data-testid="openrouter-picker-open" sx={{ overflow: "hidden" }}>
      <TextField
        autoFocus
        fullWidth
        size="small"
        placeholder={t("Search models...")}
        value={query}
        onChange={(event) => setOpenRouterQuery(event.target.value)}
        sx={{ p: 1 }}
        slotProps={{
          input: {
            startAdornment: (
              <InputAdornment position="start">
                <SearchIcon fontSize="small" />
              </InputAdornment>
            ),
            endAdornment: (
              <InputAdornment position="end">
                <IconButton size="small" aria-label={t("Close")} onClick={close}>
                  <CloseIcon fontSize="small" />
                </IconButton>
              </InputAdornment>
            ),
          },
        }}
      />
      {body}
    </Paper>
  );
}

/** A switch stored on the key at once, disabled and dimmed while the change is being stored. */
function StoredSwitch({ title, description, checked, onSave }: { title: ReactNode; description: ReactNode; checked: boolean; onSave: (value: boolean) => Promise<unknown> }) {
  const [shown, change, saving] = useSavedValue(checked, onSave);
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 1, opacity: saving ? 0.7 : 1 }}>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {title}
        </Typography>
        <Typography variant="caption" color="text.secondary">
          {description}
        </Typography>
      </Box>
      <Switch checked={shown} disabled={saving} onChange={(_, value) => void change(value)} slotProps={{ input: { "aria-label": typeof title === "string" ? title : undefined } as object }} />
    </Box>
  );
}

/** "(A, B)" for at most two providers, else "(A, B +n)". */
export function routingSummary(names: readonly string[]): string {
  if (names.length <= 2) return `(${names.join(", ")})`;
  return `(${names.slice(0, 2).join(", ")} +${names.length - 2})`;
}

const SORTS = [
  { value: "", label: defineMessage("Unset (OpenRouter decides)") },
  { value: "price", label: defineMessage("Price — cheapest first") },
  { value: "throughput", label: defineMessage("Throughput — fastest first") },
  { value: "latency", label: defineMessage("Latency — lowest first") },
] as const;

/** The advanced routing of one OpenRouter key; every change stores the whole routing object. */
export function OpenRouterRouting({ keyRecord, disabled }: { keyRecord: ApiKey; disabled?: boolean }) {
  const t = useText();
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const { providers, providersStatus } = useClientState((s) => ({
    providers: s.settings.openRouterProviders as OpenRouterProvider[],
    providersStatus: s.settings.openRouterProvidersStatus,
  }));
  const routing: ProviderRouting = configOf(keyRecord.openRouterConfig).providerRouting ?? {};
  const order = routing.order ?? [];
  const nameOf = (slug: string) => providers.find((p) => p?.slug === slug)?.name ?? slug;
  const store = async (next: ProviderRouting) => {
    setSaving(true);
    try {
      await setOpenRouterRouting(keyRecord.id, next);
    } catch {
      // The key update has shown its failure; the store keeps the routing as it was.
    } finally {
      setSaving(false);
    }
  };
  const withOrder = (next: string[]) => {
    const { order: _dropped, ...rest } = routing;
    void store(next.length > 0 ? { ...rest, order: next } : rest);
  };
  const swap = (i: number, j: number) => {
    const next = [...order];
    [next[i], next[j]] = [next[j], next[i]];
    withOrder(next);
  };
  const toggle = () => {
    if (disabled) return;
    if (!open && providersStatus === "idle") void loadOpenRouterProviders();
    setOpen(!open);
  };
  const addable = providers.filter((p) => p && typeof p.slug === "string" && !order.includes(p.slug));
  return (
    <Box data-testid="openrouter-routing" sx={{ border: 1, borderColor: "divider", borderRadius: 1 }}>
      <ButtonBase onClick={toggle} disabled={disabled} sx={{ width: "100%", justifyContent: "flex-start", gap: 1, px: 1.5, py: 1 }}>
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          <Message defaultMessage="Advanced Routing" />
        </Typography>
        {!open && order.length > 0 && (
          <Typography variant="body2" color="text.secondary" noWrap data-testid="routing-summary">
            {routingSummary(order.map(nameOf))}
          </Typography>
        )}
        <Box sx={{ flex: 1 }} />
        {open ? <ExpandLessIcon fontSize="small" /> : <ExpandMoreIcon fontSize="small" />}
      </ButtonBase>
      {open && (
        <Box sx={{ px: 1.5, pb: 1.5, display: "flex", flexDirection: "column", gap: 2, opacity: saving ? 0.7 : 1, pointerEvents: saving ? "none" : undefined }}>
          <Box>
            <Typography variant="body2" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="Provider Priority" />
            </Typography>
            <Typography variant="caption" color="text.secondary">
              <Message defaultMessage="Set preferred providers in order of priority" />
            </Typography>
            {order.map((slug, i) => (
              <Box key={slug} data-testid="routing-provider" sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
                <IconButton size="small" aria-label={t("Move up")} disabled={i === 0} onClick={() => swap(i, i - 1)}>
                  <ArrowUpwardIcon fontSize="small" />
                </IconButton>
                <IconButton size="small" aria-label={t("Move down")} disabled={i === order.length - 1} onClick={() => swap(i, i + 1)}>
                  <ArrowDownwardIcon fontSize="small" />
                </IconButton>
                <Typography variant="body2" sx={{ flex: 1 }}>
                  {nameOf(slug)}
                </Typography>
                <IconButton size="small" aria-label={t("Remove provider")} onClick={() => withOrder(order.filter((s) => s !== slug))}>
                  <CloseIcon fontSize="small" />
                </IconButton>
              </Box>
            ))}
            {addable.length > 0 && (
              <FormControl size="small" fullWidth sx={{ mt: 1 }}>
                <InputLabel id={`add-provider-${keyRecord.id}`}>{t("Add provider")}</InputLabel>
                <Select labelId={`add-provider-${keyRecord.id}`} label={t("Add provider")} value="" onChange={(event) => withOrder([...order, String(event.target.value)])}>
                  {addable.map((p) => (
                    <MenuItem key={p.slug} value={p.slug}>
                      {p.name ?? p.slug}
                    </MenuItem>
                  ))}
                </Select>
              </FormControl>
            )}
          </Box>
          <Box>
            <Typography variant="body2" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="Endpoint Sorting" />
            </Typography>
            <Typography variant="caption" color="text.secondary" component="div" sx={{ mb: 1 }}>
              <Message defaultMessage="How OpenRouter ranks the endpoints that can serve a model. Leave unset to let OpenRouter choose." />
            </Typography>
            <FormControl size="small" fullWidth>
              <InputLabel id={`sort-${keyRecord.id}`}>{t("Sort by")}</InputLabel>
              <Select
                labelId={`sort-${keyRecord.id}`}
                label={t("Sort by")}
                value={routing.sort ?? ""}
                displayEmpty
                onChange={(event) => {
                  const { sort: _dropped, ...rest } = routing;
                  const value = String(event.target.value);
                  void store(value ? { ...rest, sort: value as ProviderRouting["sort"] } : rest);
                }}
              >
                {SORTS.map((sort) => (
                  <MenuItem key={sort.value} value={sort.value}>
                    <Message descriptor={sort.label} />
                  </MenuItem>
                ))}
              </Select>
            </FormControl>
          </Box>
          <FormControlLabel
            control={<Switch checked={routing.allow_fallbacks ?? true} onChange={(_, value) => void store({ ...routing, allow_fallbacks: value })} />}
            label={
              <Box>
                <Typography variant="body2" sx={{ fontWeight: 600 }}>
                  <Message defaultMessage="Allow fallbacks" />
                </Typography>
                <Typography variant="caption" color="text.secondary">
                  <Message defaultMessage="Use other providers if preferred ones are unavailable" />
                </Typography>
              </Box>
            }
          />
          <Box>
            <Typography variant="body2" sx={{ fontWeight: 600 }}>
              <Message defaultMessage="Data Collection" />
            </Typography>
            <RadioGroup value={routing.data_collection ?? "allow"} onChange={(_, value) => void store({ ...routing, data_collection: value as "allow" | "deny" })}>
              <FormControlLabel
                value="allow"
                control={<Radio size="small" />}
                label={
                  <Typography variant="body2">
                    <Message defaultMessage="Allow" /> · <Message defaultMessage="Help improve OpenRouter" />
                  </Typography>
                }
              />
              <FormControlLabel
                value="deny"
                control={<Radio size="small" />}
                label={
                  <Typography variant="body2">
                    <Message defaultMessage="Deny" /> · <Message defaultMessage="More private, no data collection" />
                  </Typography>
                }
              />
            </RadioGroup>
          </Box>
        </Box>
      )}
    </Box>
  );
}

/**
 * The thinking and streaming switches and the advanced routing of one OpenRouter key. The key list shows
 * them under each OpenRouter card; a page whose list hides them (`hideOpenRouterSettings`) shows this once
 * for each OpenRouter key, e.g. in an "Advanced" section.
 */
export function OpenRouterKeySettings({ keyRecord }: { keyRecord: ApiKey }) {
  const t = useText();
  const config = configOf(keyRecord.openRouterConfig);
  return (
    <Box sx={{ display: "flex", flexDirection: "column", gap: 1 }}>
      <StoredSwitch
        title={t("Thinking mode")}
        description={<Message defaultMessage="Adds seconds per dictation and does nothing for punctuation." />}
        checked={config.enableReasoning === true}
        onSave={(value) => setOpenRouterThinking(keyRecord.id, value)}
      />
      <StoredSwitch
        title={t("Streaming")}
        description={<Message defaultMessage="Takes the reply as it is written. Lets a stuck call be spotted sooner." />}
        checked={config.enableStreaming === true}
        onSave={(value) => setOpenRouterStreaming(keyRecord.id, value)}
      />
      <OpenRouterRouting keyRecord={keyRecord} />
    </Box>
  );
}
