// The mark and the display name now live in the kit, where every page can reach them.
export { DISPLAY_NAME, Logo } from "../../kit/Logo";
