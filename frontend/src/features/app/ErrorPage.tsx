// The router's error view: "404 - page not found" for a path that matches no route.
import { Box, Button, Typography } from "@mui/material";
import { isRouteErrorResponse, useNavigate, useRouteError } from "react-router";
import { Message } from "../../i18n/Message";
import { PageFrame } from "./PageFrame";

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return typeof error === "string" ? error : "";
}

export function ErrorPage() {
  const error = useRouteError();
  const navigate = useNavigate();
  let heading;
  let detail: string | null = null;
  if (isRouteErrorResponse(error)) {
    if (error.status === 404) {
      heading = <Message defaultMessage="404 - page not found" />;
    } else {
      heading = `${error.status} - ${error.statusText}`;
      detail = errorMessage((error as { error?: unknown }).error ?? error.data);
    }
  } else {
    heading = <Message defaultMessage="Something went wrong." />;
    detail = errorMessage(error);
  }
  return (
    <PageFrame header={false}>
      <Box sx={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 2, p: 4 }}>
        <Typography variant="h4" component="h1">
          {heading}
        </Typography>
        {detail && <Typography color="text.secondary">{detail}</Typography>}
        <Button variant="contained" onClick={() => navigate("/")}>
          <Message defaultMessage="Return home" />
        </Button>
      </Box>
    </PageFrame>
  );
}
