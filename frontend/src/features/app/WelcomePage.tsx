// The welcome page: a flow field of short strokes behind the display name and the two ways in.
import { Box, Button, Typography } from "@mui/material";
import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { Message } from "../../i18n/Message";
import { resetOnboarding } from "../../state/onboarding";
import { getState } from "../../state/store";
import { clearGotStarted } from "../user/setters";
import { selectGotStartedRecently } from "../user/selectors";
import { DISPLAY_NAME, Logo } from "./Logo";
import { noise3 } from "./noise";

const SPACING = 40;
const FROM = [0x3b, 0x82, 0xf6];
const TO = [0xff, 0x9f, 0x1c];

function strokeColour(v: number): string {
  const c = FROM.map((f, i) => Math.round(f + (TO[i] - f) * v));
  return `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
}

export function drawFlowField(ctx: CanvasRenderingContext2D, width: number, height: number, t: number): void {
  ctx.clearRect(0, 0, width, height);
  const cols = Math.ceil(width / SPACING) + 1;
  const rows = Math.ceil(height / SPACING) + 1;
  const x0 = (width - (cols - 1) * SPACING) / 2;
  const y0 = (height - (rows - 1) * SPACING) / 2;
  ctx.lineWidth = 2;
  ctx.lineCap = "round";
  ctx.globalAlpha = 0.8;
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const x = x0 + c * SPACING;
      const y = y0 + r * SPACING;
      const angle = noise3(0.0018 * x, 0.0018 * y, t) * 2 * Math.PI;
      const v = (noise3(0.01 * x + 2000, 0.01 * y + 2000, t) + 1) / 2;
      const length = 24 * v;
      ctx.strokeStyle = strokeColour(Math.min(1, Math.max(0, v)));
      ctx.beginPath();
      ctx.moveTo(x, y);
      ctx.lineTo(x + Math.cos(angle) * length, y + Math.sin(angle) * length);
      ctx.stroke();
    }
  }
}

function FlowFieldBackground() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    let t = 0;
    let frame = 0;
    const resize = () => {
      const ratio = window.devicePixelRatio || 1;
      canvas.width = window.innerWidth * ratio;
      canvas.height = window.innerHeight * ratio;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    };
    const draw = () => {
      t += 0.0025;
      drawFlowField(ctx, window.innerWidth, window.innerHeight, t);
      frame = requestAnimationFrame(draw);
    };
    resize();
    window.addEventListener("resize", resize);
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", resize);
    };
  }, []);
  return (
    <Box
      component="canvas"
      ref={canvasRef}
      sx={{ position: "fixed", inset: 0, width: "100%", height: "100%", pointerEvents: "none", zIndex: 0 }}
    />
  );
}

export function WelcomePage() {
  const navigate = useNavigate();

  useEffect(() => {
    if (selectGotStartedRecently(getState())) {
      navigate("/onboarding");
      clearGotStarted().catch(() => undefined);
    }
  }, [navigate]);

  const start = (to: string) => {
    resetOnboarding();
    navigate(to);
  };

  return (
    <Box sx={{ position: "relative", flex: 1, minHeight: "100vh", width: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <FlowFieldBackground />
      <Box
        sx={{
          position: "relative",
          zIndex: 1,
          maxWidth: 420,
          width: "100%",
          p: 4,
          borderRadius: 6,
          bgcolor: "background.default",
          boxShadow: (theme) => `0 0 120px 120px ${theme.palette.background.default}`,
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          gap: 2,
          textAlign: "center",
        }}
      >
        <Box sx={{ display: "flex", alignItems: "center", gap: 2 }}>
          <Logo size="4rem" />
          <Typography variant="h3" component="h1" sx={{ fontWeight: 700 }}>
            {DISPLAY_NAME}
          </Typography>
        </Box>
        <Typography color="text.secondary">
          <Message defaultMessage="Dictate anywhere on your desktop." />
        </Typography>
        <Button variant="contained" size="large" fullWidth onClick={() => start("/onboarding")}>
          <Message defaultMessage="Get started" />
        </Button>
        <Button variant="text" onClick={() => start("/login?mode=login")}>
          <Message defaultMessage="I already have an account" />
        </Button>
      </Box>
    </Box>
  );
}
