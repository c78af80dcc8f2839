// Every stored record passes through one of these repositories; each accessor hands out a fresh,
// stateless instance.
export * from "./userRepository";
export * from "./recordRepositories";
export * from "./remoteRepositories";
