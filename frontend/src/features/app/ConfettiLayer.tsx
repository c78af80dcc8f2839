// One burst of confetti over the whole window while the confetti counter is above 0; the counter goes back
// to 0 ten seconds after it last changed.
import { Box, keyframes } from "@mui/material";
import { useEffect, useMemo } from "react";
import { clearConfetti } from "../../state/notices";
import { useClientState } from "../../state/store";

const CONFETTI_MS = 10_000;
const COLOURS = ["#3B82F6", "#FF9F1C", "#22C55E", "#EF4444", "#A855F7", "#FACC15"];

const fall = keyframes`
  from { transform: translate3d(0, -10vh, 0) rotate(0deg); opacity: 1; }
  to { transform: translate3d(var(--drift), 110vh, 0) rotate(720deg); opacity: 0.9; }
`;

export function ConfettiLayer() {
  const counter = useClientState((s) => s.confettiCounter);
  useEffect(() => {
    if (counter <= 0) return;
    const timer = setTimeout(clearConfetti, CONFETTI_MS);
    return () => clearTimeout(timer);
  }, [counter]);
  const pieces = useMemo(
    () =>
      Array.from({ length: 120 }, (_, i) => ({
        left: Math.random() * 100,
        delay: Math.random() * 1.5,
        duration: 3 + Math.random() * 3,
        drift: (Math.random() - 0.5) * 200,
        colour: COLOURS[i % COLOURS.length],
      })),
    // A new burst for each change of the counter.
    [counter],
  );
  if (counter <= 0) return null;
  return (
    <Box sx={{ position: "fixed", inset: 0, pointerEvents: "none", overflow: "hidden", zIndex: 9999 }}>
      {pieces.map((p, i) => (
        <Box
          key={i}
          style={{ left: `${p.left}%`, background: p.colour, ["--drift" as string]: `${p.drift}px` }}
          sx={{
            position: "absolute",
            top: 0,
            width: 8,
            height: 12,
            borderRadius: "2px",
            opacity: 0,
            animation: `${fall} ${p.duration}s ease-in ${p.delay}s 1 forwards`,
          }}
        />
      ))}
    </Box>
  );
}
