// The waveform drawn on a canvas once per display frame while recording or processing; still at rest.
import { useEffect, useRef } from "react";
import { barCount, barsOf, mixColour, WAVE, WaveModel } from "./waveform";

export interface WaveformProps {
  levels: readonly number[];
  active: boolean;
  processing: boolean;
  strokeColor: string;
  processingColor: string;
  width?: number;
  height?: number;
}

export function Waveform({ levels, active, processing, strokeColor, processingColor, width = 120, height = 36 }: WaveformProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const model = useRef<WaveModel | null>(null);
  if (!model.current || model.current.bars !== barCount(width)) model.current = new WaveModel(barCount(width));
  const wanted = processing && !active ? processingColor : strokeColor;
  const colour = useRef({ from: wanted, to: wanted, since: 0 });

  const currentColour = (now: number) => {
    const c = colour.current;
    return mixColour(c.from, c.to, (now - c.since) / WAVE.colourMs);
  };

  if (colour.current.to !== wanted) {
    const now = performance.now();
    colour.current = { from: currentColour(now), to: wanted, since: now };
  }

  const draw = () => {
    const canvas = canvasRef.current;
    let context: CanvasRenderingContext2D | null = null;
    try {
      context = canvas?.getContext("2d") ?? null;
    } catch {
      context = null;
    }
    if (!canvas || !context || !model.current) return;
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
    if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.fillStyle = currentColour(performance.now());
    for (const bar of barsOf(model.current.history, width, height)) {
      context.globalAlpha = bar.opacity;
      context.beginPath();
      if (typeof context.roundRect === "function") context.roundRect(bar.x, bar.y, bar.width, bar.height, WAVE.radius);
      else context.rect(bar.x, bar.y, bar.width, bar.height);
      context.fill();
    }
    context.globalAlpha = 1;
  };

  useEffect(() => {
    if (active) model.current?.feed(levels);
  }, [levels, active]);

  useEffect(() => {
    if (!active && !processing) {
      model.current?.reset();
      draw();
      return;
    }
    let frame = 0;
    const loop = () => {
      model.current?.step(active, processing);
      draw();
      frame = requestAnimationFrame(loop);
    };
    frame = requestAnimationFrame(loop);
    return () => cancelAnimationFrame(frame);
  }, [active, processing, strokeColor, processingColor, width, height]);

  return <canvas ref={canvasRef} data-testid="waveform" data-mode={active ? "level" : processing ? "processing" : "rest"} style={{ width, height, display: "block" }} />;
}
