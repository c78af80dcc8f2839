// The player of a stored recording: play/pause, its length and a bar waveform with the played part lit.
// Only one recording plays in the whole window: starting one stops the other, and a player that leaves
// the screen stops its own sound. The samples are loaded on each play; a second click while they load
// wins over the first.
import PauseIcon from "@mui/icons-material/Pause";
import PlayIcon from "@mui/icons-material/PlayArrow";
import { Box, IconButton, Typography } from "@mui/material";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { getLogger } from "../bridge/logger";
import { useText } from "../i18n/Message";
import { showErrorSnackbar } from "../state/notices";
import { formatClock } from "./format";
import { waveformBarCount, waveformBarHeights, waveformBarWidth } from "./waveform";

const log = getLogger();

export interface LoadedRecording {
  samples: ArrayLike<number>;
  sampleRate: number;
}

interface Playing {
  owner: symbol;
  context: AudioContext;
  source: AudioBufferSourceNode;
  /** Puts the owning player back to idle. */
  reset: () => void;
}

// The one sound playing in this window.
let current: Playing | null = null;

function stopCurrent(owner?: symbol): void {
  if (!current || (owner && current.owner !== owner)) return;
  const { context, source, reset } = current;
  current = null;
  reset();
  try {
    source.onended = null;
    source.stop();
  } catch {
    // already ended
  }
  void context.close().catch(() => undefined);
}

export type PlayerState = "idle" | "loading" | "playing";

export function RecordingPlayer({
  recordingId,
  durationMs,
  disabled,
  load,
}: {
  recordingId: string;
  durationMs: number | null | undefined;
  disabled?: boolean;
  load: () => Promise<LoadedRecording>;
}) {
  const t = useText();
  const owner = useRef(Symbol(recordingId)).current;
  const [state, setState] = useState<PlayerState>("idle");
  const [progress, setProgress] = useState(0);
  const clicks = useRef(0);
  const frame = useRef<number | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);

  const stopFrames = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };
  const reset = () => {
    stopFrames();
    setState("idle");
    setProgress(0);
  };

  useEffect(
    () => () => {
      stopFrames();
      stopCurrent(owner);
    },
    [owner],
  );

  useLayoutEffect(() => {
    const element = strip.current;
    if (!element) return;
    const measure = () => setWidth(element.clientWidth || null);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  const toggle = async () => {
    const click = ++clicks.current;
    if (current?.owner === owner) {
      stopCurrent(owner);
      return;
    }
    stopCurrent();
    try {
      setState("loading");
      const recording = await load();
      if (click !== clicks.current) return;
      const context = new AudioContext({ sampleRate: recording.sampleRate });
      if (context.state === "suspended") await context.resume();
      const buffer = context.createBuffer(1, Math.max(1, recording.samples.length), recording.sampleRate);
      buffer.getChannelData(0).set(Float32Array.from(recording.samples));
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      stopCurrent();
      current = { owner, context, source, reset };
      const started = context.currentTime;
      source.onended = () => {
        if (current?.owner === owner) stopCurrent(owner);
      };
      source.start();
      setState("playing");
      log.info(`Playing recording ${recordingId}`);
      const tick = () => {
        const played = Math.min(1, Math.max(0, (context.currentTime - started) / buffer.duration));
        setProgress(played);
        if (played < 1 && current?.owner === owner) frame.current = requestAnimationFrame(tick);
      };
      frame.current = requestAnimationFrame(tick);
    } catch (error) {
      log.error("Failed to toggle audio playback", error);
      reset();
      showErrorSnackbar("Unable to play audio snippet.");
    }
  };

  const count = waveformBarCount(width);
  const heights = waveformBarHeights(recordingId, durationMs ?? 0, count);
  const barWidth = width === null ? 2 : waveformBarWidth(width, count);
  const playing = state === "playing";
  return (
    <Box data-testid="recording-player" data-state={state} sx={{ display: "flex", alignItems: "center", gap: 1, maxWidth: 350, width: "100%" }}>
      <IconButton size="small" disabled={disabled} aria-label={playing ? t("Pause audio") : t("Play audio")} onClick={() => void toggle()}>
        {playing ? <PauseIcon fontSize="small" /> : <PlayIcon fontSize="small" />}
      </IconButton>
      <Typography variant="caption" color="text.secondary" sx={{ fontVariantNumeric: "tabular-nums", minWidth: 30 }}>
        {formatClock(durationMs)}
      </Typography>
      <Box ref={strip} sx={{ position: "relative", flex: 1, height: 28, display: "flex", alignItems: "center", gap: "2px", overflow: "hidden", opacity: disabled ? 0.5 : 1 }}>
        {heights.map((height, i) => (
          <Box key={i} data-testid="waveform-bar" sx={{ flexShrink: 0, width: barWidth, height: `${height}%`, borderRadius: 1, bgcolor: "primary.main" }} />
        ))}
        <Box
          aria-hidden
          sx={{ position: "absolute", top: 0, bottom: 0, right: 0, left: `${progress * 100}%`, bgcolor: "background.paper", opacity: 0.5, transition: "left 140ms linear" }}
        />
      </Box>
    </Box>
  );
}
