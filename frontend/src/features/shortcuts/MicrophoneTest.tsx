// The microphone test: the live level of the recorder, a short test recording through the one recorder the
// dictation also uses, and the recording played back as a 16-bit mono WAV through Web Audio. It refuses to
// start while a dictation records or transcribes, and stops itself, silently, when one begins or when it
// leaves the screen. Used by the microphone dialog and, live, by the onboarding.
import { Alert, Box, Button, Stack } from "@mui/material";
import { useTheme } from "@mui/material/styles";
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { Message } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { setAudioLevels } from "../../state/overlay";
import { useClientState } from "../../state/store";
import { Waveform } from "../pill/Waveform";
import { encodeWav } from "../stt/audio";

type TestState = "idle" | "starting" | "recording" | "stopping";

const MESSAGES = {
  startFailed: defineMessage("Unable to start microphone test. Please try again."),
  stopFailed: defineMessage("Unable to stop microphone test. Please try again."),
  silent: defineMessage("We didn't detect any audio. Try speaking while the test is running."),
  playFailed: defineMessage("Unable to play the recorded preview."),
} as const;
type MessageKey = keyof typeof MESSAGES;

// Below half a step of 16-bit audio: what a muted or silent microphone delivers.
const SILENT = 0.5 / 32768;

/**
 * A playable preview of the recorded samples, or null when there is nothing to hear: no samples, no
 * usable rate, or nothing but digital silence (which would play as nothing).
 */
export function previewOf(samples: readonly number[] | null | undefined, sampleRate: number): Uint8Array | null {
  if (!Number.isFinite(sampleRate) || sampleRate <= 0 || !samples || samples.length === 0) return null;
  if (samples.every((x) => Math.abs(x) < SILENT)) return null;
  return encodeWav(samples, sampleRate);
}

interface Playback {
  context: AudioContext;
  source: AudioBufferSourceNode;
  paused: boolean;
}

export interface MicrophoneTestProps {
  microphone: string | null;
  disabled?: boolean;
  waveHeight?: number;
  /**
   * Records for as long as it is on screen (again after a dictation and for another microphone), with no
   * buttons and no preview; its failures are only logged.
   */
  live?: boolean;
}

export function MicrophoneTest({ microphone, disabled, waveHeight = 96, live = false }: MicrophoneTestProps) {
  const theme = useTheme();
  const levels = useClientState((s) => s.audioLevels);
  const phase = useClientState((s) => s.overlayPhase);
  const dictating = phase === "recording" || phase === "loading";
  const [state, setState] = useState<TestState>("idle");
  const [preview, setPreview] = useState<Uint8Array | null>(null);
  const [playing, setPlaying] = useState(false);
  const [message, setMessage] = useState<MessageKey | null>(null);
  const stateRef = useRef<TestState>("idle");
  const playback = useRef<Playback | null>(null);
  const messageBox = useRef<HTMLDivElement>(null);
  const move = (next: TestState) => {
    stateRef.current = next;
    setState(next);
  };

  const stopPlayback = () => {
    const current = playback.current;
    playback.current = null;
    setPlaying(false);
    if (!current) return;
    current.source.onended = null;
    try {
      current.source.stop();
    } catch {
      // already ended
    }
    void current.context.close().catch(() => undefined);
  };

  const finish = async (silent: boolean) => {
    if (stateRef.current !== "recording" && stateRef.current !== "starting") return;
    move("stopping");
    try {
      const answer = await invokeCommand("stop_recording");
      if (!silent) {
        const wav = previewOf(answer?.samples, answer?.sampleRate);
        setPreview(wav);
        if (!wav) setMessage("silent");
      }
    } catch (error) {
      console.error("Failed to stop microphone test", error);
      if (!silent) setMessage("stopFailed");
    } finally {
      move("idle");
      setAudioLevels([]);
    }
  };

  const record = async () => {
    if (stateRef.current !== "idle" || dictating || disabled) return;
    setMessage(null);
    stopPlayback();
    setPreview(null);
    move("starting");
    try {
      await invokeCommand("start_recording", { args: { preferredMicrophone: microphone ?? null } });
      // A stop asked for while starting has already run.
      if ((stateRef.current as TestState) === "starting") move("recording");
    } catch (error) {
      console.error("Failed to start microphone test", error);
      if (!live) setMessage("startFailed");
      move("idle");
    }
  };

  const pause = () => {
    const current = playback.current;
    if (!current) return;
    current.paused = true;
    setPlaying(false);
    void current.context.suspend().catch(() => undefined);
  };

  const play = async () => {
    if (!preview) return;
    setMessage(null);
    const paused = playback.current;
    if (paused?.paused) {
      paused.paused = false;
      setPlaying(true);
      try {
        await paused.context.resume();
      } catch (error) {
        console.error("Failed to play recorded preview", error);
        stopPlayback();
        setMessage("playFailed");
      }
      return;
    }
    stopPlayback();
    try {
      const context = new AudioContext();
      const buffer = await context.decodeAudioData(preview.slice().buffer);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = () => {
        if (playback.current?.source === source) stopPlayback();
      };
      playback.current = { context, source, paused: false };
      source.start();
      setPlaying(true);
    } catch (error) {
      console.error("Failed to play recorded preview", error);
      stopPlayback();
      setMessage("playFailed");
    }
  };

  // A dictation that begins takes the recorder: the test gives it up without a preview.
  useEffect(() => {
    if (dictating) void finish(true);
  }, [dictating]);

  // Live, one stop and start after the other, so a new microphone never meets a recorder still running.
  const liveTurn = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    if (!live || dictating || disabled) return;
    liveTurn.current = liveTurn.current.then(() => record());
    return () => {
      liveTurn.current = liveTurn.current.then(() => finish(true));
    };
  }, [live, dictating, disabled, microphone]);

  // Leaving the screen (the dialog closed) stops the test silently and drops the preview.
  useEffect(
    () => () => {
      void finish(true);
      stopPlayback();
    },
    [],
  );

  // The message stands under the buttons, below the fold of a short window: bring it into view.
  useEffect(() => {
    if (message) messageBox.current?.scrollIntoView?.({ block: "nearest" });
  }, [message]);

  const active = state === "recording" || state === "starting";
  const fade = "linear-gradient(to right, transparent, black 12%, black 88%, transparent)";
  return (
    <Stack spacing={1.5} data-testid="microphone-test" data-state={state}>
      <Box sx={{ height: waveHeight, display: "flex", justifyContent: "center", overflow: "hidden", maskImage: fade, WebkitMaskImage: fade }}>
        <Waveform levels={levels} active={state === "recording"} processing={false} strokeColor={theme.palette.primary.main} processingColor={theme.palette.text.secondary} width={480} height={waveHeight} />
      </Box>
      {dictating && !live && (
        <Alert severity="info">
          <Message defaultMessage="You cannot start a microphone test while a transcription is in progress." />
        </Alert>
      )}
      {!live && (
      <Box sx={{ display: "flex", gap: 1, justifyContent: "center" }}>
        {active ? (
          <Button variant="outlined" color="error" onClick={() => void finish(false)}>
            <Message defaultMessage="Finish" />
          </Button>
        ) : (
          <Button variant="contained" disabled={state !== "idle" || dictating || disabled} onClick={() => void record()}>
            <Message defaultMessage="Record" />
          </Button>
        )}
        <Button variant="outlined" disabled={!preview} onClick={() => (playing ? pause() : void play())}>
          {playing ? <Message defaultMessage="Pause" /> : <Message defaultMessage="Play" />}
        </Button>
      </Box>
      )}
      {message && (
        <Alert ref={messageBox} severity="warning" onClose={() => setMessage(null)} data-testid="microphone-test-message">
          <Message descriptor={MESSAGES[message]} />
        </Alert>
      )}
    </Stack>
  );
}
