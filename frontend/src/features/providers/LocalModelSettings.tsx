// The local mode's controls: the processing device and the model size, with each size's status, its
// download (with progress) or deletion, and the automatic loads and choices of the local mode.
import { Box, Button, CircularProgress, FormControl, InputLabel, LinearProgress, MenuItem, Select, Stack, Typography } from "@mui/material";
import { useEffect, useId } from "react";
import { Message, useMessage, useText } from "../../i18n/Message";
import type { ModelSize } from "../../state/clientState";
import { showSnackbar } from "../../state/notices";
import { useClientState } from "../../state/store";
import type { DownloadJob, LocalDevice } from "../stt/localModels";
import { normaliseModelSize } from "../user/normalise";
import { deleteModel, downloadModel, loadDevices, loadModelStatuses, selectDevice, selectModelSize } from "./localModelActions";
import { MODEL_OPTIONS, downloadUnderWay, firstDownloaded, isDownloaded, modelOptionOf, progressPercent, progressText, type ModelStatuses } from "./localModelOptions";

export const NOT_DOWNLOADED_TEXT = "Download this model before selecting it.";

function useLocalModelState() {
  return useClientState((s) => {
    const t = s.settings.aiTranscription;
    return {
      mode: t.mode,
      device: t.device,
      modelSize: normaliseModelSize(t.modelSize),
      devices: t.availableDevices as LocalDevice[],
      devicesLoading: t.availableDevicesLoading,
      statuses: t.localModelManagement.modelStatuses as ModelStatuses,
      statusesLoading: t.localModelManagement.modelStatusesLoading,
      statusesLoaded: t.localModelManagement.modelStatusesLoaded,
      downloads: t.localModelManagement.modelDownloads as Record<string, DownloadJob | undefined>,
      deletes: t.localModelManagement.modelDeletes as Record<string, boolean | undefined>,
    };
  });
}

/** Deletes a size; when it was the chosen one, the first size still downloaded is chosen. */
async function deleteAndRechoose(size: ModelSize, chosen: ModelSize) {
  const statuses = await deleteModel(size);
  if (size !== chosen || !statuses) return;
  const next = firstDownloaded(statuses);
  if (next) await selectModelSize(next).catch(() => undefined);
}

export function LocalModelSettings() {
  const state = useLocalModelState();
  const { mode, device, modelSize, statuses, statusesLoaded } = state;
  const local = mode === "local";

  useEffect(() => {
    if (local) void loadDevices();
  }, [local]);
  useEffect(() => {
    if (local) void loadModelStatuses();
  }, [local, device]);
  useEffect(() => {
    if (!statusesLoaded || isDownloaded(statuses[modelSize])) return;
    const next = firstDownloaded(statuses);
    if (next) void selectModelSize(next).catch(() => undefined);
  }, [statusesLoaded, statuses, modelSize]);

  return (
    <Stack spacing={2} sx={{ px: 2, py: 2 }}>
      <DeviceSelect device={device} devices={state.devices} loading={state.devicesLoading} />
      <ModelSizeSelect {...state} />
      {state.statusesLoading && (
        <Box data-testid="model-status-refreshing" sx={{ display: "flex", alignItems: "center", gap: 1, color: "text.secondary" }}>
          <CircularProgress size={14} />
          <Typography variant="body2">
            <Message defaultMessage="Refreshing model status..." />
          </Typography>
        </Box>
      )}
    </Stack>
  );
}

function DeviceSelect({ device, devices, loading }: { device: string; devices: LocalDevice[]; loading: boolean }) {
  const t = useText();
  const id = useId();
  const value = devices.some((d) => d.id === device) ? device : (devices[0]?.id ?? "cpu");
  return (
    <FormControl size="small" fullWidth disabled={loading}>
      <InputLabel id={`${id}-label`}>{t("Processing device")}</InputLabel>
      <Select
        labelId={`${id}-label`}
        label={t("Processing device")}
        value={value}
        data-testid="device-select"
        onChange={(event) => void selectDevice(event.target.value).catch(() => undefined)}
      >
        {devices.length === 0 ? (
          <MenuItem value={value} disabled>
            {loading ? t("Loading devices...") : t("No devices available")}
          </MenuItem>
        ) : (
          devices.map((d) => (
            <MenuItem key={d.id} value={d.id}>
              {`${d.mode === "gpu" ? t("GPU") : t("CPU")} • ${d.name}`}
            </MenuItem>
          ))
        )}
      </Select>
    </FormControl>
  );
}

function ModelSizeSelect({
  modelSize,
  statuses,
  downloads,
  deletes,
}: {
  modelSize: ModelSize;
  statuses: ModelStatuses;
  downloads: Record<string, DownloadJob | undefined>;
  deletes: Record<string, boolean | undefined>;
}) {
  const t = useText();
  const m = useMessage();
  const id = useId();
  const chosenDownloading = downloadUnderWay(downloads[modelSize]);
  const chosenDownloaded = isDownloaded(statuses[modelSize]);

  const choose = (value: string) => {
    const size = normaliseModelSize(value);
    if (size === modelSize) return;
    if (!isDownloaded(statuses[size])) {
      showSnackbar(NOT_DOWNLOADED_TEXT, { mode: "error" });
      return;
    }
    void selectModelSize(size).catch(() => undefined);
  };

  return (
    <FormControl size="small" fullWidth>
      <InputLabel id={`${id}-label`}>{t("Model size")}</InputLabel>
      <Select<ModelSize>
        labelId={`${id}-label`}
        label={t("Model size")}
        value={modelSize}
        data-testid="model-size-select"
        renderValue={(size) => m(modelOptionOf(size).label)}
        onChange={(event) => choose(event.target.value)}
        MenuProps={{ slotProps: { paper: { sx: { maxHeight: 360 } } } }}
        endAdornment={
          chosenDownloaded ? undefined : (
            <Button
              size="small"
              variant="contained"
              data-testid="download-chosen-model"
              disabled={chosenDownloading}
              sx={{ mr: 3, flexShrink: 0, borderRadius: 4, py: 0 }}
              // Inside the closed select: the press must not open its menu.
              onMouseDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                void downloadModel(modelSize);
              }}
            >
              {chosenDownloading ? t("Downloading...") : t("Download")}
            </Button>
          )
        }
      >
        {MODEL_OPTIONS.map((option) => (
          <MenuItem key={option.size} value={option.size} data-testid={`model-option-${option.size}`} sx={{ alignItems: "flex-start", gap: 2, whiteSpace: "normal" }}>
            <ModelEntry size={option.size} statuses={statuses} download={downloads[option.size]} deleting={Boolean(deletes[option.size])} chosen={modelSize} />
          </MenuItem>
        ))}
      </Select>
    </FormControl>
  );
}

const stop = (event: React.SyntheticEvent) => event.stopPropagation();

function ModelEntry({ size, statuses, download, deleting, chosen }: { size: ModelSize; statuses: ModelStatuses; download?: DownloadJob; deleting: boolean; chosen: ModelSize }) {
  const t = useText();
  const option = modelOptionOf(size);
  const status = statuses[size];
  const downloaded = isDownloaded(status);
  const downloading = downloadUnderWay(download);
  const percent = download ? progressPercent(download) : null;
  const detail = downloaded ? t("Downloaded") : (status?.validationError ?? null);
  const act = () => {
    if (downloaded) void deleteAndRechoose(size, chosen);
    else void downloadModel(size);
  };
  return (
    <>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Typography sx={{ fontWeight: 700 }}>
          <Message descriptor={option.label} />
        </Typography>
        <Typography variant="body2" color="text.secondary">
          <Message descriptor={option.hint} />
        </Typography>
        {detail && (
          <Typography variant="caption" color={downloaded ? "success.main" : "text.secondary"} data-testid={`model-detail-${size}`}>
            {detail}
          </Typography>
        )}
        {downloading && download && (
          <Box sx={{ mt: 0.5 }}>
            <LinearProgress variant={percent === null ? "indeterminate" : "determinate"} value={percent ?? undefined} />
            <Typography variant="caption" color="text.secondary" data-testid={`model-progress-${size}`}>
              {progressText(download, t("of"))}
            </Typography>
          </Box>
        )}
      </Box>
      {/* The button acts on its size without choosing the entry, disabled too: no press reaches the entry. */}
      <Box component="span" sx={{ flexShrink: 0, alignSelf: "center" }} onClick={stop} onMouseDown={stop} onMouseUp={stop} onKeyDown={stop}>
        <Button
          size="small"
          variant="outlined"
          color={downloaded ? "error" : "primary"}
          disabled={downloading || deleting}
          data-testid={`model-action-${size}`}
          sx={{ borderRadius: 4 }}
          onClick={act}
        >
          {downloading ? t("Downloading...") : deleting ? t("Deleting...") : downloaded ? t("Delete") : t("Download")}
        </Button>
      </Box>
    </>
  );
}
