// One key combination as a small bordered chip: the keys' texts joined by " + ".
import { Box } from "@mui/material";
import { formatCombo } from "./hotkeys";

export function KeyChip({ keys, onClick }: { keys: readonly string[]; onClick?: () => void }) {
  return (
    <Box
      component="span"
      data-testid="key-chip"
      role={onClick ? "button" : undefined}
      onClick={onClick}
      sx={{
        display: "inline-block",
        px: "5px",
        py: "1px",
        border: "1px solid currentColor",
        borderRadius: "4px",
        fontWeight: 600,
        fontSize: "0.9em",
        lineHeight: 1.3,
        cursor: onClick ? "pointer" : "inherit",
      }}
    >
      {formatCombo(keys)}
    </Box>
  );
}
