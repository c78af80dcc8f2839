// The bridge to the back end: the only module that talks to the shell.
export * from "./ipc";
export { getLogger, installLogging, LogLevel, type FrontendLogger } from "./logger";
export { shellFetch, REQUEST_CANCELLED, type ShellFetchInit, type ShellResponse } from "./shellFetch";
export { DEFAULT_ENDPOINTS, endpoint, endpointUrl, type EndpointName } from "./endpoints";
