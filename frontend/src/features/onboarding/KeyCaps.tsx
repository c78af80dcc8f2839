// Key caps of a combination: each looks pressed while its key is held, and all turn green when every key
// is held at once.
import { Box } from "@mui/material";
import { formatKeyName } from "../hotkeys/hotkeys";

export function KeyCaps({ keys, held, size = "large" }: { keys: readonly string[]; held: readonly string[]; size?: "large" | "small" }) {
  const all = keys.length > 0 && keys.every((k) => held.includes(k));
  const large = size === "large";
  return (
    <Box component="span" data-testid="key-caps" data-all-held={all ? "true" : "false"} sx={{ display: "inline-flex", gap: large ? 1.5 : 0.5, verticalAlign: "middle" }}>
      {keys.map((key) => {
        const pressed = held.includes(key);
        return (
          <Box
            component="span"
            key={key}
            data-pressed={pressed ? "true" : "false"}
            sx={{
              minWidth: large ? 72 : 28,
              px: large ? 2 : 0.75,
              py: large ? 1.5 : 0.25,
              borderRadius: large ? 2 : 1,
              border: 1,
              borderColor: all ? "success.main" : "divider",
              bgcolor: all ? "success.main" : pressed ? "action.selected" : "background.paper",
              color: all ? "success.contrastText" : "text.primary",
              boxShadow: pressed ? "none" : (theme) => `0 ${large ? 4 : 2}px 0 ${theme.palette.divider}`,
              transform: pressed ? `translateY(${large ? 3 : 1}px)` : "none",
              fontWeight: 700,
              fontSize: large ? "1.1rem" : "0.85em",
              textAlign: "center",
              transition: "all 80ms",
            }}
          >
            {formatKeyName(key)}
          </Box>
        );
      })}
    </Box>
  );
}
