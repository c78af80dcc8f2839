// "Test your keyboard shortcut": the dictation combination lights up while held, and "Change hotkey"
// captures a new one in the settings' hotkey field, which saves each growth of the held keys.
import { Box, Button, Paper, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { useRef } from "react";
import { Message, useText } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { saveHotkey, savedHotkeysOf } from "../hotkeys/hotkeyActions";
import { getHotkeyCombos, platformDefaults } from "../hotkeys/hotkeys";
import { HotkeyField } from "../shortcuts/HotkeyField";
import { KeyCaps } from "./KeyCaps";
import { OnboardingFrame } from "./OnboardingFrame";
import { clickButton, nextPage } from "./onboardingActions";

const pulse = keyframes`
  0% { box-shadow: 0 0 0 0 rgba(59, 130, 246, 0.6); }
  70% { box-shadow: 0 0 0 10px rgba(59, 130, 246, 0); }
  100% { box-shadow: 0 0 0 0 rgba(59, 130, 246, 0); }
`;

export function KeybindingsStep({ onBack }: { onBack: () => void }) {
  const t = useText();
  const combo = useClientState((s) => getHotkeyCombos(s, "dictate")[0] ?? []);
  const savedId = useClientState((s) => savedHotkeysOf(s, "dictate")[0]?.id);
  const held = useClientState((s) => s.keysHeld);
  // The field sets the store's flag while it has the focus: the hotkeys are suspended meanwhile.
  const capturing = useClientState((s) => s.isRecordingHotkey);
  const pressed = [...new Set(held)];
  const field = useRef<HTMLDivElement>(null);
  const recommended = platformDefaults("dictate")[0] ?? [];

  const begin = () => {
    clickButton("onboarding_change_hotkey");
    field.current?.querySelector<HTMLElement>("[role=button]")?.focus();
  };

  return (
    <OnboardingFrame
      onBack={onBack}
      title={<Message defaultMessage="Test your keyboard shortcut" />}
      text={
        <>
          <Message defaultMessage="The" /> <KeyCaps keys={recommended} held={[]} size="small" /> <Message defaultMessage="key works great for most users." />
        </>
      }
      actions={
        <>
          <Button onClick={begin} disabled={capturing}>
            <Message defaultMessage="Change hotkey" />
          </Button>
          <Button
            variant="contained"
            disabled={capturing}
            onClick={() => {
              clickButton("onboarding_hotkey_works");
              nextPage("keybindings");
            }}
          >
            <Message defaultMessage="It works" />
          </Button>
        </>
      }
      side={
        <Paper
          variant="outlined"
          data-testid="hotkey-card"
          sx={{
            p: 4,
            borderRadius: 3,
            textAlign: "center",
            width: "100%",
            maxWidth: 380,
            borderColor: capturing ? "primary.main" : "divider",
            animation: capturing ? `${pulse} 1.4s infinite` : "none",
          }}
        >
          <Typography sx={{ fontWeight: 600, mb: 3 }}>
            {capturing ? <Message defaultMessage="Press your hotkey combo, then release" /> : <Message defaultMessage="Does the key light up green when pressed?" />}
          </Typography>
          <Box sx={{ minHeight: 56, display: "flex", justifyContent: "center", alignItems: "center", mb: 3 }}>
            {!capturing ? (
              <KeyCaps keys={combo} held={held} />
            ) : pressed.length > 0 ? (
              <KeyCaps keys={pressed} held={[]} />
            ) : (
              <Typography color="text.secondary">
                <Message defaultMessage="Press your new key combo..." />
              </Typography>
            )}
          </Box>
          <Box ref={field} sx={{ display: "flex", justifyContent: "center" }}>
            <HotkeyField value={combo} label={t("Hotkey")} onChange={(keys) => void saveHotkey("dictate", savedId, keys)} />
          </Box>
        </Paper>
      }
    />
  );
}
