// The addresses of the documents the sign-in page links to.
export const TERMS_URL = "https://rarova.app/terms";
export const PRIVACY_URL = "https://rarova.app/privacy";
