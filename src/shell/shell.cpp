// The shell over GTK 3 and WebKitGTK 4.1.
//
// Pages are served from memory on the secure scheme "rarova" (origin rarova://localhost). Commands
// with JSON arguments arrive as script messages answered by their reply, those with raw bytes or a
// long answer carried ahead as fetch POSTs on "qorda-ipc"; only our own web views showing a page of
// our origin, and carrying the invoke key of the injected script, are answered. Events go to the
// pages by evaluating a callback call in each listening window.
#include "shell/shell.hpp"

#include "json/write.hpp"
#include "platform/child_process.hpp"
#include "runtime/main_thread.hpp"
#include "shell/assets.hpp"
#include "shell/ipc_script.hpp"
#include "shell/plugins.hpp"
#include "shell/save_dialog.hpp"
#include "shell/shell_window.hpp"
#include "shell/tray.hpp"
#include "utils/boundary.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/private_files.hpp"
#include "utils/text.hpp"

#include <EGL/egl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <algorithm>
#include <cctype>

#include <array>
#include <cstdlib>
#include <cstring>

namespace qorda::shell {
namespace {

constexpr std::string_view kTarget = "desktop_lib::shell";
constexpr std::size_t kMaxIpcBody = 512u * 1024 * 1024;
constexpr double kMemoryCheckIntervalSeconds = 300;

std::string random_key() {
    std::array<unsigned char, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

bool is_own_origin_uri(std::string_view uri) {
    constexpr std::string_view origin = "rarova://localhost";
    if (!uri.starts_with(origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        default:
            return "Error";
    }
}

// The body is handed over, not copied: a recording's samples make an answer of most of a megabyte.
void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
                    bool cors) {
    const auto size = static_cast<gint64>(body.size());
    auto* owned_body = new std::string(std::move(body));
    glib::BytesPtr bytes(g_bytes_new_with_free_func(
        owned_body->data(), owned_body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        owned_body));
    glib::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    glib::ObjectPtr<WebKitURISchemeResponse> owned(webkit_uri_scheme_response_new(stream.get(), size));
    WebKitURISchemeResponse* response = owned.get();
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (cors) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAssetOrigin);
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Runs `task` at once on the main thread, else queues it there; false when the loop takes no more work.
bool on_main_thread(std::move_only_function<void()> task) {
    if (!runtime::is_main_thread()) return runtime::post_to_main(std::move(task));
    task();
    return true;
}

// Keeps a scheme request alive until its answer; the answer may come from any thread and is always
// finished on the main thread. A long answer goes to the page ahead of its response when the bridge
// gave the request a slot (ipc_script.hpp says how).
class PendingRequest {
public:
    PendingRequest(WebKitURISchemeRequest* request, std::string answer_slot,
                   std::weak_ptr<ShellWindow> window)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          answer_slot_(std::move(answer_slot)),
          window_(std::move(window)) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    // Released on the main thread; once the loop is gone, the request object goes with the process.
    ~PendingRequest() {
        (void)on_main_thread([request = request_] { g_object_unref(request); });
    }

    void answer(commands::Answer answer) {
        // Written where the answer was made, so the main loop only hands it over; when the page holds
        // pieces of it, the main thread, which knows them, writes the (short) script instead.
        std::shared_ptr<ShellWindow> window = window_.lock();
        const bool joins = answer && !answer_slot_.empty() && window && window->holds_answer_pieces.load();
        std::optional<std::string> ahead =
            answer && !joins ? answer_ahead_script(answer_slot_, *answer) : std::nullopt;
        auto finish = [request = request_, answer = std::move(answer), ahead = std::move(ahead), joins,
                       slot = answer_slot_, weak = window_]() mutable {
            if (!answer) {
                finish_request(request, 400, "text/plain; charset=utf-8", std::move(answer.error()), true);
                return;
            }
            if (joins) ahead = script_joining_pieces(weak.lock().get(), slot, *answer);
            WebKitWebView* view = ahead ? webkit_uri_scheme_request_get_web_view(request) : nullptr;
            if (!view) {
                finish_request(request, 200, "application/json", std::move(*answer), true);
                return;
            }
            // The response follows the evaluation's end, so the page has the text when its fetch
            // resolves. Should the script not take it (a page without the bridge), the answer goes as
            // the body after all.
            struct Ahead {
                glib::ObjectPtr<WebKitURISchemeRequest> request;
                std::string answer;
            };
            auto* pending = new Ahead{
                glib::ObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                std::move(*answer)};
            webkit_web_view_evaluate_javascript(
                view, ahead->c_str(), static_cast<gssize>(ahead->size()), nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Ahead> p(static_cast<Ahead*>(data));
                    guarded("IPC answer ahead", [&] {
                        glib::ErrorPtr error;
                        glib::ObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                            WEBKIT_WEB_VIEW(source), result, glib::out(error)));
                        const bool taken =
                            value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
                        if (taken)
                            finish_request(p->request.get(), 204, "text/plain; charset=utf-8", "", true);
                        else
                            finish_request(p->request.get(), 200, "application/json", std::move(p->answer),
                                           true);
                    });
                },
                pending);
        };
        (void)on_main_thread(std::move(finish));
    }

    WebKitURISchemeRequest* get() const { return request_; }

private:
    // The answer's script for a page that may hold pieces of it: the pieces it joins are then done with.
    static std::optional<std::string> script_joining_pieces(ShellWindow* window, std::string_view slot,
                                                            std::string_view answer) {
        if (window && window->answer_pieces.count > 0) {
            if (auto script = answer_ahead_script_joining(slot, answer, window->answer_pieces)) {
                window->last_joined_stream = window->answer_pieces.stream;
                window->answer_pieces = {};
                window->holds_answer_pieces = false;
                return script;
            }
        }
        return answer_ahead_script(slot, answer);
    }

    WebKitURISchemeRequest* request_;
    std::string answer_slot_;
    std::weak_ptr<ShellWindow> window_;
};

// A command that came as a script message (the bridge's path for JSON arguments): its answer goes back
// as the message's reply, "1" + the answer's JSON text or "0" + the error text, always on the main thread.
class MessageReply : public std::enable_shared_from_this<MessageReply> {
public:
    MessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    MessageReply(const MessageReply&) = delete;
    MessageReply& operator=(const MessageReply&) = delete;
    // As PendingRequest's: released on the main thread, or with the process once the loop is gone.
    ~MessageReply() {
        (void)on_main_thread([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void answer(commands::Answer answer) {
        std::string text = answer ? "1" + std::move(*answer) : "0" + std::move(answer.error());
        auto finish = [self = shared_from_this(), text = std::move(text)] {
            glib::BytesPtr bytes(g_bytes_new(text.data(), text.size()));
            glib::ObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(self->context_, bytes.get()));
            webkit_script_message_reply_return_value(self->reply_, value.get());
        };
        (void)on_main_thread(std::move(finish));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The next piece of a long array for the page (Shell::send_answer_piece), sent unless it would leave a gap
// or go over the limit; the pieces sent are kept for the answer that will join them.
void send_piece(ShellWindow& window, std::uint64_t stream, std::string_view items_json) {
    if (!window.web_view() || stream == 0 || stream <= window.last_joined_stream) return;
    AnswerPieces& sent = window.answer_pieces;
    if (sent.stream != stream) sent = AnswerPieces{.stream = stream};
    if (sent.full || items_json.size() <= 2 || items_json.front() != '[' || items_json.back() != ']') return;
    const std::string_view items = items_json.substr(1, items_json.size() - 2);
    if (sent.items.size() + items.size() + 1 > kAnswerPiecesMaxBytes) {
        sent.full = true;
        return;
    }
    window.evaluate(answer_piece_script(stream, sent.count, items_json));
    if (!sent.items.empty()) sent.items += ',';
    sent.items += items;
    ++sent.count;
    window.holds_answer_pieces = true;
}

std::string read_stream(GInputStream* stream, bool& too_large) {
    std::string out;
    too_large = false;
    if (!stream) return out;
    char buffer[64 * 1024];
    for (;;) {
        gsize n = 0;
        if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &n, nullptr, nullptr)) break;
        out.append(buffer, n);
        if (out.size() > kMaxIpcBody) {
            too_large = true;
            break;
        }
        if (n < sizeof buffer) break;
    }
    return out;
}

}  // namespace

struct Shell::Private {
    // Released after the windows (the shell's destructor destroys them first): the loop, then the context.
    glib::ObjectPtr<WebKitWebContext> context;
    glib::MainLoopPtr loop;
    std::weak_ptr<Shell> self;
};

// ---- ShellWindow ----------------------------------------------------------------------------

ShellWindow::ShellWindow(std::string label, GtkWindow* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {}

ShellWindow::~ShellWindow() = default;

void ShellWindow::detach() {
    window_ = nullptr;
    view_ = nullptr;
}

namespace {
std::expected<void, std::string> window_gone() { return std::unexpected(std::string("window not found")); }
}  // namespace

std::expected<void, std::string> ShellWindow::show() {
    if (!window_) return window_gone();
    initial_show_pending = false;
    gtk_widget_show_all(GTK_WIDGET(window_));
    // The map request leaves now, even when the main loop is busy for a while after this call.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
    return {};
}

std::expected<void, std::string> ShellWindow::hide() {
    if (!window_) return window_gone();
    initial_show_pending = false;
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

std::expected<void, std::string> ShellWindow::unminimize() {
    if (!window_) return window_gone();
    gtk_window_deiconify(window_);
    return {};
}

std::expected<void, std::string> ShellWindow::set_focus() {
    if (!window_) return window_gone();
    gtk_window_present_with_time(window_, static_cast<guint32>(g_get_monotonic_time() / 1000));
    return {};
}

bool ShellWindow::is_visible() { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

void ShellWindow::evaluate(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// ---- scheme handlers ------------------------------------------------------------------------

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
    glib::ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void asset_scheme_cb(WebKitURISchemeRequest* request, gpointer) {
    const bool answered = guarded_or("asset request", false, [request] {
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = resolve_asset(path ? path : "/");
        if (!served)
            finish_with_error(request, served.error());
        else
            finish_request(request, 200, served->content_type.c_str(), std::move(served->bytes), false);
        return true;
    });
    // A request left unanswered would hang the page's load.
    if (!answered) finish_with_error(request, "internal error");
}

struct HeaderCollector {
    std::vector<commands::Header> headers;
};

void collect_header_cb(const char* name, const char* value, gpointer data) {
    guarded("IPC request headers", [&] {
        static_cast<HeaderCollector*>(data)->headers.push_back({name, value});
    });
}

}  // namespace

// Called by the IPC scheme for every request. Exceptions stop here.
static void ipc_scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto* priv = static_cast<Shell::Private*>(data);
    std::shared_ptr<Shell> shell = priv->self.lock();
    if (!shell) {
        guarded("IPC request", [request] {
            finish_request(request, 403, "text/plain; charset=utf-8",
                           "IPC refused: the application is ending", true);
        });
        return;
    }
    // What a step throws is logged and answered: the page's fetch never waits for ever.
    guarded(
        "IPC request",
        [&] {
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            if (method && std::strcmp(method, "OPTIONS") == 0) {
                finish_request(request, 204, "text/plain; charset=utf-8", "", true);
                return;
            }
            // The calling web view must be one of ours, showing a page of our own origin, and the
            // caller must be of that origin too (a frame of our page may have another, such as a
            // sandboxed frame's "null").
            WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
            std::shared_ptr<ShellWindow> window;
            for (const auto& w : shell->windows())
                if (w->web_view() == view) window = w;
            const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
            HeaderCollector collected;
            if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
                soup_message_headers_foreach(h, collect_header_cb, &collected);
            commands::Invocation probe_headers;
            probe_headers.headers = collected.headers;
            const std::string* origin = probe_headers.header("Origin");
            if (!window || !page_uri || !is_own_origin_uri(page_uri) || (origin && *origin != kAssetOrigin)) {
                // Only whether a key came, never the key.
                log::warn(kTarget, "IPC refused: origin not allowed ({} from {} {}, page {})",
                          method ? method : "(no method)", origin ? *origin : "(no origin)",
                          probe_headers.header("Qorda-Invoke-Key") ? "with an invoke key" : "without a key",
                          page_uri ? page_uri : "(none)");
                finish_request(request, 403, "text/plain; charset=utf-8", "IPC refused: origin not allowed",
                               true);
                return;
            }
            const std::string* key = probe_headers.header("Qorda-Invoke-Key");
            if (!key || *key != shell->invoke_key()) {
                log::warn(kTarget, "IPC refused: invalid invoke key ({})", method ? method : "(no method)");
                finish_request(request, 403, "text/plain; charset=utf-8", "IPC refused: invalid invoke key",
                               true);
                return;
            }
            if (!method || std::strcmp(method, "POST") != 0) {
                finish_request(request, 404, "text/plain; charset=utf-8", "IPC expects POST", true);
                return;
            }
            const char* path = webkit_uri_scheme_request_get_path(request);
            std::string_view p = path ? path : "";
            if (p.starts_with('/')) p.remove_prefix(1);
            if (p.empty()) {
                finish_request(request, 404, "text/plain; charset=utf-8", "no command named in the IPC path",
                               true);
                return;
            }

            commands::Invocation inv;
            inv.command = percent_decode(p);
            inv.window_label = window->label();
            inv.app = shell;
            const std::string* content_type = probe_headers.header("Content-Type");
            inv.body_kind = content_type && std::string_view(*content_type).starts_with("application/json")
                                ? commands::BodyKind::Json
                                : commands::BodyKind::Raw;
            glib::ObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
            bool too_large = false;
            inv.body = read_stream(body.get(), too_large);
            body.reset();
            if (too_large) {
                finish_request(request, 400, "text/plain; charset=utf-8", "IPC body too large", true);
                return;
            }
            inv.headers = std::move(collected.headers);
            const std::string* slot = probe_headers.header("Qorda-Answer-Slot");
            auto pending = std::make_shared<PendingRequest>(request, slot ? *slot : std::string(), window);
            inv.respond = [pending](commands::Answer a) { pending->answer(std::move(a)); };
            shell->handle_invocation(*window, inv);
        },
        [request](std::string_view what) {
            finish_request(request, 400, "text/plain; charset=utf-8", "internal error: " + std::string(what),
                           true);
        });
}

// ---- window signals -------------------------------------------------------------------------

namespace {

struct WindowBinding {
    std::weak_ptr<Shell> shell;
    std::weak_ptr<ShellWindow> window;
};

void destroy_binding(gpointer data, GClosure*) { delete static_cast<WindowBinding*>(data); }

// A command as a script message, "<invoke key>\n<command>\n<JSON arguments>": the bridge's path for
// commands with JSON arguments (docs/shell-ipc.md). The key is only in the script injected into the
// top frame of our own pages, so it stands for the IPC scheme's origin check; the page shown must be
// of our origin too.
gboolean ipc_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
    auto replier = std::make_shared<MessageReply>(reply, jsc_value_get_context(value));
    auto refuse = [&replier](std::string text) { replier->answer(std::unexpected(std::move(text))); };
    guarded(
        "IPC message",
        [&] {
            auto* b = static_cast<WindowBinding*>(data);
            auto shell = b->shell.lock();
            auto window = b->window.lock();
            const char* page_uri =
                window && window->web_view() ? webkit_web_view_get_uri(window->web_view()) : nullptr;
            if (!shell || !page_uri || !is_own_origin_uri(page_uri)) {
                log::warn(kTarget, "IPC refused: origin not allowed (message from page {})",
                          page_uri ? page_uri : "(none)");
                return refuse("IPC refused: origin not allowed");
            }
            if (!jsc_value_is_string(value)) return refuse("IPC message is not a string");
            glib::CharPtr owned(jsc_value_to_string(value));
            const std::string_view text = owned ? owned.get() : "";
            const std::size_t key_end = text.find('\n');
            const std::size_t command_end =
                key_end == std::string_view::npos ? key_end : text.find('\n', key_end + 1);
            if (command_end == std::string_view::npos || text.substr(0, key_end) != shell->invoke_key()) {
                log::warn(kTarget, "IPC refused: invalid invoke key (message)");
                return refuse("IPC refused: invalid invoke key");
            }
            commands::Invocation inv;
            inv.command = std::string(text.substr(key_end + 1, command_end - key_end - 1));
            if (inv.command.empty()) return refuse("no command named in the IPC message");
            if (text.size() - command_end - 1 > kMaxIpcBody) return refuse("IPC body too large");
            inv.body = std::string(text.substr(command_end + 1));
            inv.body_kind = commands::BodyKind::Json;
            inv.window_label = window->label();
            inv.app = shell;
            inv.respond = [replier](commands::Answer a) { replier->answer(std::move(a)); };
            shell->handle_invocation(*window, inv);
        },
        [&](std::string_view what) { refuse("internal error: " + std::string(what)); });
    return TRUE;
}

gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
    // A handler that threw lets the window close, as one that did not ask to keep it.
    return guarded_or("window event handler", gboolean{FALSE}, [data]() -> gboolean {
        auto* b = static_cast<WindowBinding*>(data);
        auto shell = b->shell.lock();
        auto window = b->window.lock();
        if (!shell || !window || !shell->options().window_event_handler) return FALSE;
        WindowEvent event{WindowEventKind::CloseRequested};
        shell->options().window_event_handler(*window, event);
        return event.prevent_close ? TRUE : FALSE;
    });
}

bool navigation_allowed(std::string_view uri) {
    return is_own_origin_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    auto decide = [decision, type]() -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* req = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(req);
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !navigation_allowed(uri)) {
                log::warn(kTarget, "refused navigation to {}", uri ? uri : "(none)");
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    };
    const auto decided = guarded_or("navigation policy", std::optional<gboolean>(),
                                    [&] { return std::optional<gboolean>(decide()); });
    if (decided) return *decided;
    // The check itself failed: the navigation is refused rather than let through unchecked.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    guarded("web process ended", [view, reason] {
        log::error(log::kShellWebViewTarget, "web process of a window ended (reason {}); reloading",
                   static_cast<int>(reason));
        webkit_web_view_reload(view);
    });
}

}  // namespace

// ---- Shell ----------------------------------------------------------------------------------

namespace {

std::string callback_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                            const std::string& payload_json) {
    return "window.__QORDA_IPC__.runCallback(" + std::to_string(handler) +
           ",{\"event\":" + json::quoted_string(event) + ",\"id\":" + std::to_string(id) +
           ",\"payload\":" + payload_json + "});";
}

void hold_event(ShellWindow& w, std::string_view event, const std::string& payload_json) {
    w.held_events.push_back({std::string(event), payload_json});
    w.held_bytes += payload_json.size();
    while (w.held_events.size() > kMaxHeldEvents || w.held_bytes > kMaxHeldBytes) {
        w.held_bytes -= w.held_events.front().payload_json.size();
        w.held_events.pop_front();
    }
}

// Runs `then` on the main loop after `seconds`, while the shell and the window are still there.
void after_seconds(unsigned seconds, std::weak_ptr<Shell> shell, const std::shared_ptr<ShellWindow>& window,
                   void (*then)(Shell&, ShellWindow&)) {
    struct Later {
        std::weak_ptr<Shell> shell;
        std::weak_ptr<ShellWindow> window;
        void (*then)(Shell&, ShellWindow&);
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, seconds,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            guarded("deferred window step", [later] {
                auto s = later->shell.lock();
                auto w = later->window.lock();
                if (s && w) later->then(*s, *w);
            });
            return G_SOURCE_REMOVE;
        },
        new Later{std::move(shell), window, then}, [](gpointer data) { delete static_cast<Later*>(data); });
}

}  // namespace

Shell::Shell(ShellOptions options)
    : options_(std::move(options)), invoke_key_(random_key()), priv_(new Private) {}

Shell::~Shell() {
    for (auto& w : windows_) {
        if (GtkWindow* gw = w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gw));
        w->detach();
    }
    priv_->loop.reset();
    priv_->context.reset();
}

namespace {

// An environment variable set for one stretch of code, then put back as it was.
class ScopedEnvironmentValue {
public:
    ScopedEnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = g_getenv(name)) old_ = old;
        g_setenv(name, value, TRUE);
    }
    ~ScopedEnvironmentValue() {
        if (old_)
            g_setenv(name_, old_->c_str(), TRUE);
        else
            g_unsetenv(name_);
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What a web process reads from the environment once, as it starts. A value already in the environment
// is kept; the ones set here stay out of the programs opened from here.
//  - GDK's GL check: the web process opens the display through GDK as well, and GDK's check of GLX
//    there set up the software GL driver a second time, beside the EGL display the engine draws with,
//    before the process could load its first page: about 20 ms of every start (the bare window's page,
//    twelve alternating starts with and without it). No page of ours draws through GDK's GL.
//  - JavaScriptCore: our pages are forms, lists and two small overlays: its optimising tier, and the
//    baseline tier's early start, kept about 15 MB of compiled code and profiles in the one web process
//    at rest, and turning them down cost the dictation's path and the start nothing measurable (the
//    benches, alternating runs). A function still goes to the baseline JIT once it has run 5,000 times
//    (the engine's own default is 500).
constexpr std::array<std::pair<const char*, const char*>, 3> kWebEngineOptions{{
    {"GDK_GL", "disable"},
    {"JSC_useDFGJIT", "false"},
    {"JSC_thresholdForJITAfterWarmUp", "5000"},
}};

void set_web_engine_options() {
    for (const auto& [name, value] : kWebEngineOptions) {
        if (g_getenv(name)) continue;
        g_setenv(name, value, TRUE);
        platform::withhold_from_foreign_children(name);
    }
}

}  // namespace

bool init_display() {
    static const bool opened = [] {
        // Every page is drawn without the GPU (see create_window), so this process needs no GL. Left
        // alone, GDK's GL check (through GLX) and WebKit's EGL display would each load the software GL
        // driver, and LLVM with it: tens of milliseconds before the first window and megabytes of
        // relocated tables. Both read their switch once, at first use, so the switches are set for
        // that moment only: the web processes, which need EGL, are started later with the
        // environment as it was and the engine's options (GDK's switch among them), and so is every
        // program the user opens from here (without them).
        const bool gtk_ready = [] {
            ScopedEnvironmentValue no_gdk_gl("GDK_GL", "disable");
            ScopedEnvironmentValue no_egl_vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
            // EGL picks its vendors once, at the first call: with none, this process never loads a driver.
            (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        // After the switches above are put back, so the web processes' own values are not undone.
        set_web_engine_options();
        return gtk_ready;
    }();
    return opened;
}

std::expected<std::shared_ptr<Shell>, std::string> Shell::create(ShellOptions options) {
    if (!init_display()) return std::unexpected(std::string("failed to initialise GTK: cannot open display"));
    if (!options.runtime) options.runtime = std::make_shared<commands::Runtime>();
    runtime::bind_main_thread();
    std::shared_ptr<Shell> shell(new Shell(std::move(options)));
    Private& p = *shell->priv_;
    p.self = shell;
    p.loop.reset(g_main_loop_new(nullptr, FALSE));

    std::string data = (shell->options_.data_dir / "webview").string();
    std::string cache = (shell->options_.cache_dir / "webview").string();
    glib::ObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // WebKit measures each web process's memory every 30 s by default, reading all of
    // /proc/self/smaps on the page's main thread: at rest that read was the largest part of the web
    // process's CPU. Our three small pages change their footprint only when the user acts, so a
    // slower check loses nothing; the thresholds stay WebKit's.
    std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> pressure(
        webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), kMemoryCheckIntervalSeconds);
    p.context.reset(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                        "memory-pressure-settings", pressure.get(), nullptr)));
    WebKitWebContext* context = p.context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
    webkit_web_context_register_uri_scheme(context, kAssetScheme, asset_scheme_cb, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, kIpcScheme, ipc_scheme_cb, &p, nullptr);

    glib::ObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(default_window_icon().data(), GDK_COLORSPACE_RGB,
                                                             TRUE, 8, kIconSize, kIconSize, kIconSize * 4,
                                                             nullptr, nullptr));
    gtk_window_set_default_icon(icon.get());

    shell->plugins_ = std::make_unique<Plugins>(*shell);
    return shell;
}

std::expected<std::shared_ptr<ShellWindow>, std::string> Shell::create_window(const WindowConfig& config,
                                                                              const WindowExtras& extras) {
    if (find_window(config.label))
        return std::unexpected("a window with the label `" + config.label + "` already exists");
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(win), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(win), config.decorations);
    gtk_window_set_accept_focus(GTK_WINDOW(win), config.focus);
    if (config.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    if (config.min_width || config.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width.value_or(0);
        geometry.min_height = config.min_height.value_or(0);
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    glib::ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    std::string endpoint_error;
    const char* endpoints_env = g_getenv("QORDA_PAGE_ENDPOINTS");
    std::string endpoints = page_endpoints(endpoints_env ? endpoints_env : "", &endpoint_error);
    if (!endpoint_error.empty())
        log::warn(kTarget, "QORDA_PAGE_ENDPOINTS ignored, it is not a JSON object: {}", endpoint_error);
    std::string source = ipc_script(config.label, invoke_key_, endpoints);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

    // Every view after the first is related to it, so all pages share one web process (one copy of
    // the engine and its heaps instead of one per window); each keeps its own settings and content
    // manager, so its own bridge script and label.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->web_view();
    // The settings are the view's from its construction: a page whose drawing policy changes after
    // it was made brings a shared web process down.
    glib::ObjectPtr<WebKitSettings> own_settings(webkit_settings_new());
    // Every page is flat (2D canvas at most, no WebGL or 3D scene): drawn without the GPU path it
    // looks the same, and the web process keeps no GL surfaces for it.
    webkit_settings_set_hardware_acceleration_policy(own_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", own_settings.get(),
                               "user-content-manager", content.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", priv_->context.get(), "settings",
                               own_settings.get(), "user-content-manager", content.get(), nullptr));
    content.reset();
    own_settings.reset();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("QORDA_ENABLE_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_javascript(settings, TRUE);

    if (extras.transparent) {
        gtk_widget_set_app_paintable(win, TRUE);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win)))
            gtk_widget_set_visual(win, visual);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

    auto window = std::make_shared<ShellWindow>(config.label, GTK_WINDOW(win), view);
    windows_.push_back(window);
    g_signal_connect_data(win, "delete-event", G_CALLBACK(delete_event_cb),
                          new WindowBinding{weak_from_this(), window}, destroy_binding, GConnectFlags{});
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), nullptr);
    // Registered before the page loads, so the bridge injected at document start finds the handler.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect_data(manager, "script-message-with-reply-received::qordaIpc", G_CALLBACK(ipc_message_cb),
                          new WindowBinding{weak_from_this(), window}, destroy_binding, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qordaIpc", nullptr);

    std::string uri = std::string(kAssetOrigin) + "/" + config.url;
    // Whole-program tests open the main window at a route no control leads to (the welcome page of a
    // first run). Only a plain path is taken; the page's router answers any other path with its 404.
    if (const char* path = g_getenv("QORDA_MAIN_WINDOW_PATH"); path != nullptr && config.label == "main") {
        const std::string_view p(path);
        const bool plain =
            p.size() > 1 && p.size() < 64 && p.front() == '/' && std::all_of(p.begin(), p.end(), [](char ch) {
                return std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '-' || ch == '_';
            });
        if (plain) uri = std::string(kAssetOrigin) + std::string(p);
    }
    if (!extras.query.empty()) uri += "?" + extras.query;
    if (extras.deferred_load) {
        window->deferred_uri = uri;
        window->holds_events = true;
        after_seconds(kDeferredLoadLimitSeconds, weak_from_this(), window,
                      [](Shell& shell, ShellWindow& w) { shell.load_deferred_page(w); });
    } else {
        webkit_web_view_load_uri(view, uri.c_str());
    }
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) {
        if (extras.defer_show)
            window->initial_show_pending = true;
        else
            gtk_widget_show_all(win);
    }
    return window;
}

std::shared_ptr<ShellWindow> Shell::find_window(std::string_view label) const {
    for (const auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::shared_ptr<commands::Window> Shell::get_window(std::string_view label) { return find_window(label); }

namespace {
// The process's one tray, as the commands see it.
class ShellTray : public commands::Tray {
public:
    std::expected<void, std::string> set_menu_icon(MenuIconVariant variant) override {
        return shell::set_menu_icon(variant);
    }
    std::expected<void, std::string> set_tray_title(const std::optional<std::string>& title) override {
        return shell::set_tray_title(title);
    }
};
}  // namespace

commands::Tray* Shell::tray() {
    static ShellTray tray;
    return &tray;
}

void Shell::handle_invocation(ShellWindow& window, commands::Invocation& inv) {
    if (inv.body_kind == commands::BodyKind::Json && inv.body.empty()) inv.body = "{}";
    if (inv.command.starts_with("plugin:")) {
        plugins_->handle(window, inv);
        return;
    }
    if (!options_.command_handler || !options_.command_handler(inv))
        inv.respond(std::unexpected(commands::command_not_found_text(inv.command)));
}

void Shell::load_deferred_pages() {
    for (const auto& w : windows_) load_deferred_page(*w);
}

void Shell::load_deferred_page(ShellWindow& window) {
    if (window.deferred_uri.empty() || !window.web_view()) return;
    log::debug(kTarget, "Loading the page of {}", window.label());
    webkit_web_view_load_uri(window.web_view(), window.deferred_uri.c_str());
    window.deferred_uri.clear();
    // What its page has not listened for by then was never going to reach it.
    after_seconds(kHoldAfterLoadSeconds, weak_from_this(), find_window(window.label()),
                  [](Shell&, ShellWindow& w) {
                      w.holds_events = false;
                      w.held_events.clear();
                      w.held_bytes = 0;
                  });
}

std::uint64_t Shell::add_listener(ShellWindow& window, std::string event, std::uint64_t handler) {
    std::uint64_t id = next_event_id_++;
    if (options_.listen_handler)
        guarded("listen handler", [&] { options_.listen_handler(window.label(), event); });
    if (window.holds_events && !window.announced_listening) {
        window.announced_listening = true;
        log::info(kTarget, "The late page of {} listens", window.label());
    }
    // The events held for this name come first, in the order they were sent.
    std::string script;
    for (auto it = window.held_events.begin(); it != window.held_events.end();) {
        if (it->event != event) {
            ++it;
            continue;
        }
        script += callback_script(handler, event, id, it->payload_json);
        window.held_bytes -= it->payload_json.size();
        it = window.held_events.erase(it);
    }
    window.listeners.push_back({std::move(event), id, handler});
    if (!script.empty()) window.evaluate("if (window.__QORDA_IPC__) {" + script + "}");
    return id;
}

void Shell::remove_listener(ShellWindow& window, std::string_view event, std::uint64_t event_id) {
    std::erase_if(window.listeners, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

void Shell::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
    for (const auto& w : windows_) {
        if (!label.empty() && w->label() != label) continue;
        std::string script;
        for (const Listener& l : w->listeners)
            if (l.event == event) script += callback_script(l.handler, event, l.id, payload_json);
        if (!script.empty())
            w->evaluate("if (window.__QORDA_IPC__) {" + script + "}");
        else if (w->holds_events)
            hold_event(*w, event, payload_json);
    }
}

std::expected<void, std::string> Shell::emit(std::string_view event, std::string payload_json) {
    if (runtime::is_main_thread()) {
        deliver({}, event, payload_json);
        return {};
    }
    std::weak_ptr<Shell> weak = weak_from_this();
    if (!runtime::post_to_main([weak, event = std::string(event), payload = std::move(payload_json)] {
            if (auto s = weak.lock()) s->deliver({}, event, payload);
        }))
        return std::unexpected(std::string(runtime::kPostRefusedText));
    return {};
}

std::expected<void, std::string> Shell::emit_to(std::string_view label, std::string_view event,
                                                std::string payload_json) {
    if (label.empty()) return {};
    if (runtime::is_main_thread()) {
        deliver(label, event, payload_json);
        return {};
    }
    std::weak_ptr<Shell> weak = weak_from_this();
    if (!runtime::post_to_main([weak, label = std::string(label), event = std::string(event),
                                payload = std::move(payload_json)] {
            if (auto s = weak.lock()) s->deliver(label, event, payload);
        }))
        return std::unexpected(std::string(runtime::kPostRefusedText));
    return {};
}

void Shell::send_answer_piece(std::string_view label, std::uint64_t stream, std::string items_json) {
    auto send = [weak = weak_from_this(), label = std::string(label), stream, items = std::move(items_json)] {
        auto shell = weak.lock();
        if (auto window = shell ? shell->find_window(label) : nullptr) send_piece(*window, stream, items);
    };
    (void)on_main_thread(std::move(send));
}

void Shell::request_exit(int code) {
    std::weak_ptr<Shell> weak = weak_from_this();
    auto quit = [weak, code] {
        if (auto s = weak.lock()) {
            s->exit_code_ = code;
            s->exiting_ = true;
            g_main_loop_quit(s->priv_->loop.get());
        }
    };
    (void)on_main_thread(std::move(quit));
}

void Shell::show_save_dialog(commands::SaveDialogOptions options, commands::SaveDialogDone done) {
    show_native_save_dialog(std::move(options), std::move(done));
}

void Shell::request_restart() {
    restart_ = true;
    request_exit(0);
}

void Shell::open_devtools(std::string_view label) {
    if (auto w = find_window(label); w && w->web_view()) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w->web_view()), TRUE);
        webkit_web_inspector_show(webkit_web_view_get_inspector(w->web_view()));
    }
}

std::expected<void, std::string> Shell::create_configured_windows() {
    for (const WindowConfig& w : options_.config.windows) {
        if (find_window(w.label)) continue;
        WindowExtras extras;
        extras.defer_show = true;
        if (auto made = create_window(w, extras); !made) return std::unexpected(made.error());
    }
    return {};
}

std::expected<int, std::string> Shell::run(std::function<std::expected<void, std::string>()> setup) {
    if (auto made = create_configured_windows(); !made) return std::unexpected(made.error());
    std::optional<std::string> setup_error;
    struct Ready {
        Shell* shell;
        std::function<std::expected<void, std::string>()> setup;
        std::optional<std::string>* error;
    };
    auto* ready = new Ready{this, std::move(setup), &setup_error};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Ready*>(data);
            // Set-up that throws fails the start with what it threw (the run reports it), so it
            // keeps its own catch rather than the boundary guard's log-and-drop.
            try {
                if (r->setup) {
                    if (auto done = r->setup(); !done) *r->error = done.error();
                }
            } catch (const std::exception& e) {
                *r->error = e.what();
            } catch (...) {
                *r->error = "unknown exception";
            }
            if (*r->error) {
                g_main_loop_quit(r->shell->priv_->loop.get());
                return G_SOURCE_REMOVE;
            }
            guarded("first show", [r] {
                for (const auto& w : r->shell->windows())
                    if (w->initial_show_pending) (void)w->show();
            });
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<Ready*>(data); });

    g_main_loop_run(priv_->loop.get());

    if (setup_error) {
        runtime::close_main_thread();
        return std::unexpected(*setup_error);
    }
    if (options_.on_exit) guarded("exit callback", options_.on_exit);
    runtime::close_main_thread();
    return exit_code_;
}

void install_log_event_sink(const std::shared_ptr<Shell>& shell) {
    std::weak_ptr<Shell> weak = shell;
    log::set_frontend_sink([weak](log::Level level, std::string_view line) {
        auto s = weak.lock();
        if (!s) return;
        std::string payload = "{\"level\":" + std::to_string(static_cast<int>(level)) + ",\"message\":";
        payload += json::quoted_string(line);
        payload += "}";
        (void)s->emit("log://log", std::move(payload));
    });
}

void remove_log_event_sink() { log::set_frontend_sink(nullptr); }

std::expected<void, std::string> restart_process(const std::vector<std::string>& args) {
    const auto self = paths::current_executable();
    if (!self) return std::unexpected(std::string("cannot find the executable to restart"));
    const std::string exe = self->string();
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    if (copy.empty()) copy.push_back(exe);
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The next instance starts with the user's umask, as this one did, and keeps it for its children.
    const std::optional<mode_t> users = user_umask();
    const mode_t ours = users ? ::umask(*users) : 0;
    // It gets the environment this one was started with: what was set here for the web engine stays out.
    std::vector<std::string> env = platform::environment_as_started();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (users) ::umask(ours);
    if (rc != 0) return std::unexpected("failed to restart: " + os_error_text(rc));
    return {};
}

}  // namespace qorda::shell
