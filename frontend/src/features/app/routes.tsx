// The main window's routes. A redirect keeps the query string and replaces the history entry.
import { lazy } from "react";
import { createBrowserRouter, createMemoryRouter, Navigate, Outlet, useLocation, type RouteObject } from "react-router";
import { DashboardLayout } from "./DashboardLayout";
import { ErrorPage } from "./ErrorPage";
import { HistoryPage } from "../history/HistoryPage";
import { PageFrame } from "./PageFrame";
import { RootLayout } from "./RootLayout";
import { SettingsPage } from "../settings";
import { TranscriptionPage } from "../speechPages/TranscriptionPage";
import { TranslationPage } from "../speechPages/TranslationPage";
import { WelcomePage } from "./WelcomePage";
import { TonesPage } from "../tonesPage/TonesPage";
import { VocabularyPage } from "../vocabulary/VocabularyPage";
import { LoginPage } from "../login/LoginPage";
import { OnboardingPage } from "../onboarding/OnboardingPage";
import { AppsPage } from "../chats/AppsPage";
import { ChatsPage } from "../chats/ChatsPage";

// The home page, the first one drawn, comes in its own chunk: the root layout's background parts (the
// permission poll that starts the keyboard listener, the hotkeys' load) then start before the page is
// drawn, while the window still shows the start-up spinner.
const HomePage = lazy(() => import("../home/HomePage").then((m) => ({ default: m.HomePage })));

function Redirect({ to }: { to: string }) {
  const location = useLocation();
  return <Navigate replace to={{ pathname: to, search: location.search }} />;
}

function Framed() {
  return (
    <PageFrame>
      <Outlet />
    </PageFrame>
  );
}

export const routes: RouteObject[] = [
  {
    path: "/",
    element: <RootLayout />,
    errorElement: <ErrorPage />,
    children: [
      { index: true, element: <Redirect to="/dashboard" /> },
      { path: "welcome", element: <WelcomePage /> },
      {
        element: <Framed />,
        children: [
          { path: "login", element: <LoginPage /> },
          { path: "onboarding", element: <OnboardingPage /> },
          {
            path: "dashboard",
            element: <DashboardLayout />,
            children: [
              { index: true, element: <HomePage /> },
              { path: "settings", element: <SettingsPage /> },
              { path: "transcription", element: <TranscriptionPage /> },
              { path: "translation", element: <TranslationPage /> },
              { path: "transcriptions", element: <HistoryPage /> },
              { path: "vocabulary", element: <VocabularyPage /> },
              { path: "dictionary", element: <Redirect to="/dashboard/vocabulary" /> },
              { path: "tone", element: <TonesPage /> },
              { path: "styling", element: <Redirect to="/dashboard/tone" /> },
              { path: "chats", element: <ChatsPage /> },
              { path: "apps", element: <AppsPage /> },
            ],
          },
        ],
      },
    ],
  },
];

export const createAppRouter = () => createBrowserRouter(routes);
export const createTestRouter = (initialEntries: string[]) => createMemoryRouter(routes, { initialEntries });
