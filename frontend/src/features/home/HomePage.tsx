// The home page: the greeting with the dictation hotkey, the word counters, the streak, the dictation speed,
// and the five most recent dictations.
import { Box, Chip, Paper, Stack, Tooltip, Typography } from "@mui/material";
import { useDeferredValue, useEffect, type ReactNode } from "react";
import { useIntl } from "react-intl";
import { useNavigate } from "react-router";
import { Message, useText } from "../../i18n/Message";
import { PageColumn } from "../../kit/Page";
import { useClientState } from "../../state/store";
import { HistoryRow } from "../history/HistoryRow";
import { KeyChip } from "../hotkeys/KeyChip";
import { getHotkeyCombos } from "../hotkeys/hotkeys";
import { currentUserOf } from "../user/userActions";
import { openHome, refreshHomeUser } from "./homeActions";
import { currentStreak, HOME_RECENT_SHOWN, TYPING_WPM, wordsPerMinute, wordsThisMonth } from "./homeStats";

function StatCard({ label, value, caption, testId, tooltip }: { label?: ReactNode; value: ReactNode; caption?: ReactNode; testId: string; tooltip?: string }) {
  const card = (
    <Paper variant="outlined" data-testid={testId} sx={{ flex: "1 1 0", minWidth: 0, px: 1.5, py: 1.25, borderRadius: 2 }}>
      {label && (
        <Typography variant="body2" color="text.secondary">
          {label}
        </Typography>
      )}
      <Typography variant="h5" component="p" sx={{ fontWeight: 700, fontVariantNumeric: "tabular-nums" }} data-testid={`${testId}-value`}>
        {value}
      </Typography>
      {caption && (
        <Typography variant="caption" color="text.secondary" component="p">
          {caption}
        </Typography>
      )}
    </Paper>
  );
  return tooltip ? <Tooltip title={tooltip}>{card}</Tooltip> : card;
}

// The list alone follows the history, so a new row redraws the list and not the whole page.
function RecentTranscriptions() {
  const t = useText();
  const navigate = useNavigate();
  // A new row is drawn in a render that yields to the page, so a dictation's steps are not held up by it.
  const ids = useDeferredValue(useClientState((s) => s.transcriptions.transcriptionIds.slice(0, HOME_RECENT_SHOWN)));
  if (ids.length === 0)
    return (
      <Typography color="text.secondary" data-testid="no-recent">
        <Message defaultMessage="No transcriptions yet." />
      </Typography>
    );
  return (
    <Stack spacing={1}>
      {ids.map((id) => (
        <HistoryRow key={id} id={id} />
      ))}
      <Box>
        <Chip size="small" clickable label={t("View all")} onClick={() => navigate("/dashboard/transcriptions")} />
      </Box>
    </Stack>
  );
}

export function HomePage() {
  const t = useText();
  const intl = useIntl();
  const user = useClientState(currentUserOf);
  const combo = useClientState((s) => getHotkeyCombos(s, "dictate")[0] ?? []);
  const rate = useClientState(wordsPerMinute);

  useEffect(() => {
    void openHome();
    const again = () => void refreshHomeUser();
    const visible = () => document.visibilityState === "visible" && again();
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", visible);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", visible);
    };
  }, []);

  const name = user?.name.trim() ?? "";
  return (
    <PageColumn
      title={name ? <Message defaultMessage="Welcome back, {name}" values={{ name }} /> : <Message defaultMessage="Welcome back" />}
      subtitle={
        <Box component="span" sx={{ display: "inline-flex", alignItems: "center", flexWrap: "wrap", gap: 0.75 }}>
          <Message defaultMessage="Press your hotkey to dictate anywhere" />
          {combo.map((key, i) => (
            <KeyChip key={i} keys={[key]} />
          ))}
        </Box>
      }
    >
      <Box sx={{ display: "flex", gap: 1.5 }}>
        <StatCard testId="words-month" label={<Message defaultMessage="Words this month" />} value={intl.formatNumber(wordsThisMonth(user))} />
        <StatCard testId="words-total" label={<Message defaultMessage="Words total" />} value={intl.formatNumber(user?.wordsTotal ?? 0)} />
        <StatCard testId="streak" label={<Message defaultMessage="Day streak" />} value={intl.formatNumber(currentStreak(user))} />
        {rate && (
          <StatCard
            testId="wpm"
            value={<Message defaultMessage="{wpm} WPM" values={{ wpm: rate.wpm }} />}
            caption={<Message defaultMessage="{multiplier}x faster than typing" values={{ multiplier: (rate.wpm / TYPING_WPM).toFixed(1) }} />}
            tooltip={t(
              "Average words per minute across your last {count} {count, plural, one {dictation} other {dictations}}. Compared against a median typing speed of 40 WPM.",
              { count: rate.sampleCount },
            )}
          />
        )}
      </Box>
      <Box component="section">
        <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 700, mb: 1 }}>
          <Message defaultMessage="Recent transcriptions" />
        </Typography>
        <RecentTranscriptions />
      </Box>
    </PageColumn>
  );
}
