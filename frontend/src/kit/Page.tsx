// The layout every page of the main window is built from: the page column with its heading, sections of
// setting rows, and the empty state of a list.
import ChevronRightIcon from "@mui/icons-material/ChevronRight";
import InboxIcon from "@mui/icons-material/InboxOutlined";
import { Box, ButtonBase, Paper, Stack, Typography } from "@mui/material";
import type { ReactNode } from "react";
import { Message } from "../i18n/Message";

/**
 * A page of the dashboard: the heading (`title`, a level-one heading) with an optional subtitle and
 * actions at its right, then the content in a centred column of at most `maxWidth` pixels.
 */
export function PageColumn({
  title,
  subtitle,
  actions,
  maxWidth = 760,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  maxWidth?: number;
  children?: ReactNode;
}) {
  return (
    <Box data-testid="page" sx={{ width: "100%", maxWidth, mx: "auto", px: 4, py: 3, boxSizing: "border-box" }}>
      <Box sx={{ display: "flex", alignItems: "flex-start", gap: 2, mb: 3 }}>
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 700 }}>
            {title}
          </Typography>
          {subtitle && (
            <Typography data-testid="page-subtitle" color="text.secondary" sx={{ mt: 0.5 }}>
              {subtitle}
            </Typography>
          )}
        </Box>
        {actions && <Box sx={{ display: "flex", gap: 1, alignItems: "center", flexShrink: 0 }}>{actions}</Box>}
      </Box>
      <Stack spacing={3}>{children}</Stack>
    </Box>
  );
}

/** A titled group of rows (bold title, optional description above them), in one rounded panel. */
export function SettingsSection({ title, description, children }: { title?: ReactNode; description?: ReactNode; children: ReactNode }) {
  return (
    <Box component="section">
      {title && (
        <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 700 }}>
          {title}
        </Typography>
      )}
      {description && (
        <Typography variant="body2" color="text.secondary" sx={{ mb: 1 }}>
          {description}
        </Typography>
      )}
      <Paper variant="outlined" sx={{ mt: title && !description ? 1 : 0, borderRadius: 2, overflow: "hidden", "& > *:not(:last-child)": { borderBottom: 1, borderColor: "divider" } }}>
        {children}
      </Paper>
    </Box>
  );
}

/**
 * One setting: a bold title, a secondary description and a control at the right. A row with `onClick`
 * and no control is a button that opens something (a dialog, a page), marked with a chevron.
 */
export function SettingRow({
  title,
  description,
  control,
  onClick,
  endIcon,
  testId,
}: {
  title: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  onClick?: () => void;
  endIcon?: ReactNode;
  testId?: string;
}) {
  const body = (
    <>
      <Box sx={{ flex: 1, minWidth: 0, textAlign: "left" }}>
        <Typography sx={{ fontWeight: 600 }}>{title}</Typography>
        {description && (
          <Typography variant="body2" color="text.secondary">
            {description}
          </Typography>
        )}
      </Box>
      {control && <Box sx={{ flexShrink: 0, display: "flex", alignItems: "center" }}>{control}</Box>}
      {onClick && !control && (endIcon ?? <ChevronRightIcon sx={{ color: "text.secondary" }} />)}
    </>
  );
  const layout = { display: "flex", alignItems: "center", gap: 2, px: 2, py: 1.5, width: "100%", boxSizing: "border-box" } as const;
  if (onClick && !control) {
    return (
      <ButtonBase data-testid={testId} onClick={onClick} sx={{ ...layout, "&:hover": { bgcolor: "action.hover" } }}>
        {body}
      </ButtonBase>
    );
  }
  return (
    <Box data-testid={testId} sx={layout}>
      {body}
    </Box>
  );
}

/** What a list shows with nothing in it; by default "It's quiet in here" over "There are no items to display.". */
export function EmptyState({ title, description, icon, action }: { title?: ReactNode; description?: ReactNode; icon?: ReactNode; action?: ReactNode }) {
  return (
    <Box data-testid="empty-state" sx={{ display: "flex", flexDirection: "column", alignItems: "center", textAlign: "center", gap: 1, py: 6, color: "text.secondary" }}>
      {icon ?? <InboxIcon sx={{ fontSize: 40, opacity: 0.6 }} />}
      <Typography variant="h6" component="p" color="text.primary">
        {title ?? <Message defaultMessage="It's quiet in here" />}
      </Typography>
      <Typography variant="body2">{description ?? <Message defaultMessage="There are no items to display." />}</Typography>
      {action}
    </Box>
  );
}

/** The standard list page: heading, then the items, or the empty state when there are none. */
export function ListPage({ title, subtitle, actions, items, empty }: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode; items: ReactNode[]; empty?: ReactNode }) {
  return (
    <PageColumn title={title} subtitle={subtitle} actions={actions}>
      {items.length === 0 ? (empty ?? <EmptyState />) : <Stack spacing={1.5}>{items}</Stack>}
    </PageColumn>
  );
}
