// The commands the page calls, by name: what each takes and what it answers. `invokeCommand` accepts only
// these names, so a misspelt command or a wrong argument is a type error, and commands.test.ts holds the
// names against the back end's table (`qorda-probe --commands`).
import type {
  AppTarget,
  Hotkey,
  PairedRemoteDevice,
  PermissionStatus,
  RemoteReceiverStatus,
  TranscriptionAudioSnapshot,
} from "../types/records";
import type {
  BackendApiKey,
  BackendChatMessage,
  BackendConversation,
  BackendPreferences,
  BackendTerm,
  BackendTranscription,
  BackendUser,
  StoredTone,
} from "../types/wire";

/** A command that takes no arguments. */
export type NoArgs = Record<string, never>;

/** Raw bytes sent as the request body, with the headers naming what they are. */
export type RawBody = ArrayBuffer | ArrayBufferView;

type Command<Args, Answer> = { args: Args; answer: Answer };

type Id = { id: string };
type Phase = "idle" | "recording" | "loading";
type OverlayLabel = "pill-overlay" | "toast-overlay";

/** The back end's commands (the dispatcher's table). */
export interface BackendCommands {
  // Stored data
  api_key_list: Command<NoArgs, BackendApiKey[]>;
  api_key_create: Command<{ apiKey: Record<string, unknown> }, BackendApiKey>;
  api_key_update: Command<{ request: Record<string, unknown> }, BackendApiKey>;
  api_key_delete: Command<Id, null>;
  term_list: Command<NoArgs, BackendTerm[]>;
  term_create: Command<{ term: BackendTerm }, BackendTerm>;
  term_update: Command<{ term: BackendTerm }, BackendTerm>;
  term_delete: Command<Id, null>;
  hotkey_list: Command<NoArgs, Hotkey[]>;
  hotkey_save: Command<{ hotkey: Hotkey }, Hotkey>;
  hotkey_delete: Command<Id, null>;
  app_target_list: Command<NoArgs, AppTarget[]>;
  app_target_upsert: Command<
    { args: { id: string; name: string; toneId: string | null; iconPath: string | null; pasteKeybind: string | null } },
    AppTarget
  >;
  app_target_delete: Command<Id, null>;
  transcription_create: Command<{ transcription: BackendTranscription }, BackendTranscription>;
  transcription_list: Command<{ limit: number; offset: number }, BackendTranscription[]>;
  transcription_count: Command<NoArgs, number>;
  transcription_update: Command<{ transcription: BackendTranscription }, BackendTranscription>;
  transcription_delete: Command<Id, null>;
  transcription_audio_load: Command<Id, { samples: number[]; sampleRate: number }>;
  /** Asks for a target with the save dialog and writes the archive; false when the dialog was cancelled. */
  export_transcription: Command<Id, boolean>;
  /** Raw PCM16 bytes, with "x-transcription-id" and "x-sample-rate" headers. */
  store_transcription_audio_pcm16: Command<RawBody, TranscriptionAudioSnapshot>;
  conversation_list: Command<NoArgs, BackendConversation[]>;
  conversation_create: Command<{ conversation: BackendConversation }, BackendConversation>;
  conversation_update: Command<{ conversation: BackendConversation }, BackendConversation>;
  conversation_delete: Command<Id, null>;
  chat_message_list: Command<{ conversationId: string }, BackendChatMessage[]>;
  chat_message_create: Command<{ message: BackendChatMessage }, BackendChatMessage>;
  chat_message_update: Command<{ message: BackendChatMessage }, BackendChatMessage>;
  chat_message_delete_many: Command<{ ids: string[] }, null>;
  tone_list: Command<NoArgs, StoredTone[]>;
  tone_upsert: Command<{ tone: StoredTone }, StoredTone>;
  tone_delete: Command<Id, null>;
  user_get_one: Command<NoArgs, BackendUser | null>;
  user_set_one: Command<{ user: BackendUser }, BackendUser>;
  user_preferences_get: Command<{ args: { userId: string } }, BackendPreferences | null>;
  user_preferences_set: Command<{ preferences: BackendPreferences }, BackendPreferences>;
  storage_upload_data: Command<{ args: { path: string; data: unknown } }, null>;
  storage_get_download_url: Command<{ path: string }, string>;
  storage_exists_many: Command<{ paths: string[] }, boolean[]>;
  read_enterprise_target: Command<NoArgs, [string | null, string | null]>;

  // Remote dictation
  paired_remote_device_list: Command<NoArgs, PairedRemoteDevice[]>;
  paired_remote_device_upsert: Command<{ args: PairedRemoteDevice }, PairedRemoteDevice>;
  paired_remote_device_delete: Command<{ args: Id }, null>;
  remote_receiver_status: Command<NoArgs, RemoteReceiverStatus>;
  remote_receiver_start: Command<{ args: { port: number | null } }, RemoteReceiverStatus>;
  remote_receiver_stop: Command<NoArgs, unknown>;
  remote_sender_deliver_final_text: Command<{ args: { targetDeviceId: string; text: string; mode: string } }, unknown>;
  remote_sender_pair_with_receiver: Command<
    { args: { receiverDeviceId: string; receiverName: string; receiverPlatform: string; receiverAddress: string; pairingCode: string } },
    PairedRemoteDevice
  >;

  // Windows and overlays
  surface_main_window: Command<NoArgs, null>;
  set_menu_icon: Command<{ variant: "update" | "default" }, null>;
  set_titlebar_colors: Command<{ caption: string; text: string; border: string }, null>;
  set_window_icon: Command<{ theme: string }, null>;
  set_phase: Command<{ phase: Phase }, null>;
  set_overlay_focusable: Command<{ focusable: boolean }, null>;
  restore_overlay_focus: Command<NoArgs, null>;
  set_overlay_window_visible: Command<{ label: OverlayLabel; visible: boolean }, null>;
  set_toast_overlay_click_through: Command<{ clickThrough: boolean }, null>;
  set_pill_hover_enabled: Command<{ enabled: boolean }, null>;
  set_pill_visibility: Command<{ visibility: "hidden" | "while_active" | "persistent" }, null>;
  set_pill_window_size: Command<{ size: string }, null>;
  notify_pill_style_info: Command<{ count: number; name: string }, null>;
  /** The assistant's state as JSON text, for a native pill; this platform's back end accepts and drops it. */
  sync_native_pill_assistant: Command<{ payload: string }, null>;

  // Audio and the desktop
  start_recording: Command<{ args: { preferredMicrophone: string | null } }, { sampleRate: number }>;
  stop_recording: Command<NoArgs, { samples: number[]; sampleRate: number }>;
  list_microphones: Command<NoArgs, { label: string; isDefault: boolean; caution: boolean }[]>;
  play_audio: Command<{ clip: string }, null>;
  get_system_volume: Command<NoArgs, number>;
  set_system_volume: Command<{ volume: number }, null>;
  get_current_app_info: Command<NoArgs, { appId: string; appName: string; iconBase64?: string | null; isSelf: boolean }>;
  get_text_field_info: Command<NoArgs, { cursorPosition: number | null; selectionLength: number | null; textContent: string | null }>;
  get_screen_context: Command<NoArgs, { screenContext: string | null }>;
  get_keyboard_language: Command<NoArgs, string>;
  check_microphone_permission: Command<NoArgs, PermissionStatus>;
  check_accessibility_permission: Command<NoArgs, PermissionStatus>;
  supports_app_detection: Command<NoArgs, boolean>;
  supports_paste_keybinds: Command<NoArgs, boolean>;
  request_microphone_permission: Command<NoArgs, PermissionStatus>;
  request_accessibility_permission: Command<NoArgs, PermissionStatus>;

  // Diagnostics and the user's data
  export_diagnostics: Command<{ diagnosticsInfo: string }, boolean>;
  clear_local_data: Command<NoArgs, null>;
  run_terminal_command: Command<{ command: string }, { stdout: string; stderr: string; exitCode: number }>;

  // Keyboard and paste
  get_hotkey_strategy: Command<NoArgs, string>;
  sync_hotkey_combos: Command<{ combos: string[][] }, null>;
  sync_compositor_hotkeys: Command<{ bindings: unknown[] }, null>;
  reset_key_listener_state: Command<NoArgs, null>;
  start_key_listener: Command<NoArgs, null>;
  stop_key_listener: Command<NoArgs, null>;
  paste: Command<{ text: string; keybind: string | null }, null>;

  // Transcription and rewriting services
  groq_stt_with_timing: Command<
    { apiKey: string; model: string; audioBase64: string; sampleRate: number; prompt: string | null; language: string | null },
    {
      transcript: string;
      buildBodyMs: number;
      uploadMs: number;
      processingMs: number;
      readResponseMs: number;
      totalMs: number;
      audioSizeBytes: number;
    }
  >;
  fetch_groq_models: Command<{ apiKey: string }, string[]>;
  claude_oauth_request: Command<{ args: { model: string; maxTokens: number; system: string | null; messages: unknown[] } }, string>;
  hedge_post_json: Command<{ url: string; headers: Record<string, string>; body: string; fresh: boolean }, { status: number; body: string }>;
  hedge_warm_connection: Command<{ url: string }, null>;
  local_transcription_ensure_started: Command<{ mode: string }, { running?: boolean; port?: number; baseUrl?: string; pid?: number }>;
  local_transcription_stop: Command<{ mode: string }, null>;

  // Sign-in
  start_google_sign_in: Command<NoArgs, null>;

  // The agent API: the answer to a request the back end relayed to the page
  agent_api_respond: Command<{ id: string; status: number; body: string }, null>;
}

/** What the shell's updater answers for an update found; `rid` is the handle the other calls take. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** The shell's own operations ("plugin:<plugin>|<operation>"), answered by the shell, not the dispatcher. */
export interface PluginCommands {
  "plugin:app|version": Command<NoArgs, string>;
  "plugin:log|log": Command<{ level: number; message: string; location?: string }, null>;
  "plugin:event|listen": Command<{ event: string; target: { kind: "Any" }; handler: number }, number>;
  "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;
  "plugin:event|emit_to": Command<{ target: { kind: "AnyLabel"; label: string }; event: string; payload: unknown }, null>;
  "plugin:http|fetch": Command<{ clientConfig: Record<string, unknown> }, number>;
  "plugin:http|fetch_cancel": Command<{ rid: number }, null>;
  "plugin:http|fetch_send": Command<
    { rid: number },
    { status: number; statusText: string; url: string; headers: [string, string][] | Record<string, string>; rid: number }
  >;
  "plugin:http|fetch_read_body": Command<{ rid: number }, number[] | Uint8Array>;
  "plugin:http|fetch_cancel_body": Command<{ rid: number }, null>;
  "plugin:autostart|is_enabled": Command<NoArgs, boolean>;
  "plugin:autostart|enable": Command<NoArgs, null>;
  "plugin:autostart|disable": Command<NoArgs, null>;
  "plugin:opener|open_url": Command<{ url: string; with?: string | null }, null>;
  "plugin:opener|reveal_item_in_dir": Command<{ paths: string[] }, null>;
  "plugin:path|resolve_directory": Command<{ directory: number }, string>;
  "plugin:process|restart": Command<NoArgs, null>;
  "plugin:updater|check": Command<NoArgs, UpdateMetadata | null>;
  "plugin:updater|download_and_install": Command<{ rid: number }, null>;
  "plugin:resources|close": Command<{ rid: number }, null>;
}

export type Commands = BackendCommands & PluginCommands;
export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];

/**
 * The names of the back end's commands in the map, for the test against the back end's table. Written out
 * once more so the test sees them at run time; `satisfies` keeps the list and the map the same.
 */
export const BACKEND_COMMAND_NAMES = [
  "api_key_list",
  "api_key_create",
  "api_key_update",
  "api_key_delete",
  "term_list",
  "term_create",
  "term_update",
  "term_delete",
  "hotkey_list",
  "hotkey_save",
  "hotkey_delete",
  "app_target_list",
  "app_target_upsert",
  "app_target_delete",
  "transcription_create",
  "transcription_list",
  "transcription_count",
  "transcription_update",
  "transcription_delete",
  "transcription_audio_load",
  "export_transcription",
  "store_transcription_audio_pcm16",
  "conversation_list",
  "conversation_create",
  "conversation_update",
  "conversation_delete",
  "chat_message_list",
  "chat_message_create",
  "chat_message_update",
  "chat_message_delete_many",
  "tone_list",
  "tone_upsert",
  "tone_delete",
  "user_get_one",
  "user_set_one",
  "user_preferences_get",
  "user_preferences_set",
  "storage_upload_data",
  "storage_get_download_url",
  "storage_exists_many",
  "read_enterprise_target",
  "paired_remote_device_list",
  "paired_remote_device_upsert",
  "paired_remote_device_delete",
  "remote_receiver_status",
  "remote_receiver_start",
  "remote_receiver_stop",
  "remote_sender_deliver_final_text",
  "remote_sender_pair_with_receiver",
  "surface_main_window",
  "set_menu_icon",
  "set_titlebar_colors",
  "set_window_icon",
  "set_phase",
  "set_overlay_focusable",
  "restore_overlay_focus",
  "set_overlay_window_visible",
  "set_toast_overlay_click_through",
  "set_pill_hover_enabled",
  "set_pill_visibility",
  "set_pill_window_size",
  "sync_native_pill_assistant",
  "notify_pill_style_info",
  "start_recording",
  "stop_recording",
  "list_microphones",
  "play_audio",
  "get_system_volume",
  "set_system_volume",
  "get_current_app_info",
  "get_text_field_info",
  "get_screen_context",
  "get_keyboard_language",
  "check_microphone_permission",
  "check_accessibility_permission",
  "supports_app_detection",
  "supports_paste_keybinds",
  "request_microphone_permission",
  "request_accessibility_permission",
  "export_diagnostics",
  "clear_local_data",
  "run_terminal_command",
  "get_hotkey_strategy",
  "sync_hotkey_combos",
  "sync_compositor_hotkeys",
  "reset_key_listener_state",
  "start_key_listener",
  "stop_key_listener",
  "paste",
  "groq_stt_with_timing",
  "fetch_groq_models",
  "claude_oauth_request",
  "hedge_post_json",
  "hedge_warm_connection",
  "local_transcription_ensure_started",
  "local_transcription_stop",
  "start_google_sign_in",
  "agent_api_respond",
] as const satisfies readonly (keyof BackendCommands)[];

// Every key of the map is in the list as well (a missing one makes this line a type error).
type Unlisted = Exclude<keyof BackendCommands, (typeof BACKEND_COMMAND_NAMES)[number]>;
export const EVERY_BACKEND_COMMAND_LISTED: [Unlisted] extends [never] ? true : Unlisted = true;
