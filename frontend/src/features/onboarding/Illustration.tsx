// The picture beside the onboarding pages without a card of their own ("Set up transcription", "Set up
// post-processing", "Tell us about yourself"); their forms are the transcription page's.
import { Box } from "@mui/material";
import type { ReactNode } from "react";

/** The picture beside the pages without a card of their own. */
export function Illustration({ children }: { children?: ReactNode }) {
  return (
    <Box
      aria-hidden
      sx={{
        width: "100%",
        maxWidth: 400,
        aspectRatio: "1",
        borderRadius: 4,
        background: "radial-gradient(circle at 30% 30%, rgba(59,130,246,0.55), transparent 60%), radial-gradient(circle at 70% 70%, rgba(255,159,28,0.45), transparent 55%)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {children}
    </Box>
  );
}
