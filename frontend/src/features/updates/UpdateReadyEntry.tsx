// "Update ready" in the side navigation while an update can be installed; choosing it opens the dialog.
import SystemUpdateIcon from "@mui/icons-material/SystemUpdateAlt";
import { keyframes, ListItemButton, ListItemIcon, ListItemText } from "@mui/material";
import { Message } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { openUpdateDialog } from "./updater";

const sweep = keyframes`
  0% { background-position: -120% 0; }
  60%, 100% { background-position: 220% 0; }
`;

export function UpdateReadyEntry() {
  const ready = useClientState((s) => s.updater.status === "ready");
  if (!ready) return null;
  return (
    <ListItemButton
      data-testid="update-ready"
      onClick={() => void openUpdateDialog()}
      sx={{
        // A list button grows by default; in the navigation's column that doubled its height.
        flexGrow: 0,
        mb: 0.5,
        border: "1px solid rgba(59, 130, 246, 0.3)",
        backgroundImage: "linear-gradient(100deg, transparent 30%, rgba(255, 255, 255, 0.12) 50%, transparent 70%)",
        backgroundSize: "60% 100%",
        backgroundRepeat: "no-repeat",
        animation: `${sweep} 3s ease-in-out infinite`,
      }}
    >
      <ListItemIcon sx={{ minWidth: 36 }}>
        <SystemUpdateIcon />
      </ListItemIcon>
      <ListItemText primary={<Message defaultMessage="Update ready" />} />
    </ListItemButton>
  );
}
