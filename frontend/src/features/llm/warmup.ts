// What other features use to warm the providers' connections before the first request.
export { warmHedgeConnection } from "./providers/openrouter";
