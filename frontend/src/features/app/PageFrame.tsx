// The frame of the main window's pages: the header bar on top, the page below in a scrolling area.
import { Box, Typography } from "@mui/material";
import type { ReactNode } from "react";
import { Link } from "react-router";
import { DISPLAY_NAME, Logo } from "./Logo";
import { useHeaderSlotContent } from "./headerSlot";
import { ThemeSwitcher } from "./ThemeSwitcher";
import { HeaderStatusChips, ProfileButton } from "../settings";

export function PageFrame({ children, header = true, footer }: { children: ReactNode; header?: boolean; footer?: ReactNode }) {
  const slot = useHeaderSlotContent();
  return (
    <Box sx={{ display: "flex", flexDirection: "column", height: "100%", width: "100%" }}>
      {header && (
        <Box
          component="header"
          sx={{ display: "flex", alignItems: "center", gap: 2, px: 2, height: 56, flexShrink: 0, borderBottom: 1, borderColor: "divider" }}
        >
          <Box component={Link} to="/" sx={{ display: "flex", alignItems: "center", gap: 1, color: "inherit", textDecoration: "none" }}>
            <Logo />
            <Typography variant="h6" component="span" sx={{ fontWeight: 700 }}>
              {DISPLAY_NAME}
            </Typography>
          </Box>
          <HeaderStatusChips />
          <Box sx={{ flex: 1, display: "flex", alignItems: "center" }}>{slot}</Box>
          <ThemeSwitcher />
          <ProfileButton />
        </Box>
      )}
      <Box sx={{ flex: 1, minHeight: 0, overflowY: "auto", display: "flex", flexDirection: "column" }}>
        <Box sx={{ flex: 1, minHeight: 0, display: "flex" }}>{children}</Box>
        {footer}
      </Box>
    </Box>
  );
}
