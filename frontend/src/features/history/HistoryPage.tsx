// The history page: the stored dictations newest first, fifty at a time, under a heading per local day.
import { Box, Button, CircularProgress, Stack, Typography } from "@mui/material";
import dayjs from "dayjs";
import { useEffect } from "react";
import { useIntl } from "react-intl";
import { Message } from "../../i18n/Message";
import { EmptyState, PageColumn } from "../../kit/Page";
import { useClientState } from "../../state/store";
import type { Transcription } from "../../types/records";
import { leaveHistory, loadHistory, loadMoreHistory } from "./historyActions";
import { HistoryRow } from "./HistoryRow";

export interface DayGroup {
  /** The local date, "YYYY-MM-DD". */
  day: string;
  ids: string[];
}

/** The ids in their order, cut into runs of one local day each. */
export function groupByDay(ids: readonly string[], byId: Readonly<Record<string, Transcription>>): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const id of ids) {
    const record = byId[id];
    if (!record) continue;
    const day = dayjs(record.createdAt).format("YYYY-MM-DD");
    const last = groups.at(-1);
    if (last && last.day === day) last.ids.push(id);
    else groups.push({ day, ids: [id] });
  }
  return groups;
}

function DayHeading({ day }: { day: string }) {
  const intl = useIntl();
  const today = dayjs().format("YYYY-MM-DD");
  const yesterday = dayjs().subtract(1, "day").format("YYYY-MM-DD");
  let label;
  if (day === today) label = <Message defaultMessage="Today" />;
  else if (day === yesterday) label = <Message defaultMessage="Yesterday" />;
  else label = intl.formatDate(dayjs(day).toDate(), { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  return (
    <Typography variant="overline" component="h2" color="text.secondary" data-testid="history-day" sx={{ fontWeight: 700, lineHeight: 2 }}>
      {label}
    </Typography>
  );
}

export function HistoryPage() {
  const { ids, hasMore, loadingMore, totalCount } = useClientState((s) => ({
    ids: s.transcriptions.transcriptionIds,
    hasMore: s.transcriptions.hasMore,
    loadingMore: s.transcriptions.loadingMore,
    totalCount: s.transcriptions.totalCount,
  }));
  const byId = useClientState((s) => s.transcriptionById);
  useEffect(() => {
    void loadHistory();
    return leaveHistory;
  }, []);
  const groups = groupByDay(ids, byId);
  return (
    <PageColumn
      title={<Message defaultMessage="History" />}
      subtitle={<Message defaultMessage="{count} {count, plural, one {transcription} other {transcriptions}}" values={{ count: totalCount }} />}
    >
      {groups.length === 0 ? (
        <EmptyState />
      ) : (
        <Stack spacing={2} data-testid="history-list">
          {groups.map((group) => (
            <Box key={group.day} component="section">
              <DayHeading day={group.day} />
              <Stack spacing={1}>
                {group.ids.map((id) => (
                  <HistoryRow key={id} id={id} />
                ))}
              </Stack>
            </Box>
          ))}
          {hasMore && (
            <Box sx={{ display: "flex", justifyContent: "center" }}>
              <Button variant="outlined" disabled={loadingMore} startIcon={loadingMore ? <CircularProgress size={16} /> : undefined} onClick={() => void loadMoreHistory()}>
                <Message defaultMessage="Show more" />
              </Button>
            </Box>
          )}
        </Stack>
      )}
    </PageColumn>
  );
}
