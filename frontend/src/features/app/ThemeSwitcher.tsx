// The header's theme switcher: a round swatch per theme in a labelled radio group; the chosen one ringed.
import { Box, Tooltip, Typography } from "@mui/material";
import { useId } from "react";
import { useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import type { ColorTheme } from "../../state/clientState";
import { useClientState } from "../../state/store";
import { setColorTheme } from "../../state/theme";
import { SWATCHES, THEME_NAMES } from "./palettes";

const NAMES = { signal: defineMessage("Signal"), ember: defineMessage("Ember") };
const TOOLTIPS = {
  signal: defineMessage("Signal — violet on blue-black. Applies to the dictation pill too."),
  ember: defineMessage("Ember — burnt orange on warm charcoal. Applies to the dictation pill too."),
};

export function ThemeSwitcher() {
  const t = useText();
  const stored = useClientState((s) => s.colorTheme as unknown);
  const captionId = useId();
  return (
    <Box data-testid="theme-switcher" sx={{ display: "flex", alignItems: "center", gap: 1, px: 1.25, py: 0.5, border: 1, borderColor: "divider", borderRadius: 999 }}>
      <Typography id={captionId} variant="caption" sx={{ fontWeight: 500, color: "text.secondary" }}>
        {t("Theme")}
      </Typography>
      <Box role="radiogroup" aria-labelledby={captionId} sx={{ display: "flex", gap: 0.5 }}>
        {THEME_NAMES.map((name: ColorTheme) => {
          const chosen = stored === name;
          const swatch = SWATCHES[name];
          return (
            <Tooltip key={name} title={t(TOOLTIPS[name])}>
              <Box
                component="button"
                type="button"
                role="radio"
                aria-checked={chosen}
                aria-label={t(NAMES[name])}
                data-theme={name}
                onClick={() => setColorTheme(name)}
                sx={{
                  width: 20,
                  height: 20,
                  p: 0,
                  border: 0,
                  borderRadius: "50%",
                  background: "transparent",
                  cursor: "pointer",
                  display: "flex",
                  alignItems: "center",
                  justifyContent: "center",
                  "&:focus-visible": { outline: "2px solid var(--app-palette-accent)", outlineOffset: 1 },
                }}
              >
                <Box
                  component="span"
                  sx={{
                    width: 12,
                    height: 12,
                    borderRadius: "50%",
                    bgcolor: swatch,
                    opacity: chosen ? 1 : 0.55,
                    transition: "opacity 120ms",
                    boxShadow: chosen ? `0 0 0 2px var(--app-palette-level0), 0 0 0 5.5px ${swatch}` : "none",
                  }}
                />
              </Box>
            </Tooltip>
          );
        })}
      </Box>
    </Box>
  );
}
