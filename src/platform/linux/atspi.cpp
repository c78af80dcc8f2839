// AT-SPI 2 over GDBus: the accessibility bus's address, our own connection to it, the search for
// the focused element and the element interface over the Accessible, Text and Value interfaces.
#include "platform/linux/atspi.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include "platform/linux/focus_reader.hpp"
#include "platform/linux/x11_connection.hpp"
#include "utils/boundary.hpp"
#include "utils/glib_ptr.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace qorda::platform::a11y::atspi {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kCallTimeout{600};
// How long a session without an accessibility bus is taken to have none: looking for one asks the X
// server and the session bus, several milliseconds on a busy desktop, and the queries of every
// dictation's stop would ask again each time. A bus started meanwhile is found after this long.
constexpr std::chrono::seconds kNoBusRecheck{10};
constexpr std::size_t kMaxSearchNodes = 4000;
constexpr const char* kNullPath = "/org/a11y/atspi/null";

using glib::ErrorPtr;
using glib::VariantPtr;
using ConnectionPtr = glib::ObjectPtr<GDBusConnection>;

std::string error_text(GError* e) { return e && e->message ? e->message : "unknown D-Bus error"; }

// ---- the bus ---------------------------------------------------------------------------------

// The address from AT_SPI_BUS_ADDRESS, else the root window's AT_SPI_BUS, else the session bus's
// org.a11y.Bus (asked without activation).
std::expected<std::string, std::string> bus_address(Clock::time_point deadline) {
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
    if (Display* display = x11::thread_display()) {
        Atom property = XInternAtom(display, "AT_SPI_BUS", True);
        if (property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            int rc = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                                        XA_STRING, &type, &format, &count, &remaining, &data);
            std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
            if (rc == Success && type == XA_STRING && format == 8 && data && count > 0)
                return std::string(reinterpret_cast<const char*>(data), count);
        }
    }
    // Without a session bus address GIO would launch a bus of its own; we only ask an existing one.
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !session || !*session)
        return std::unexpected(std::string("no accessibility bus: no session bus"));
    GError* raw = nullptr;
    ConnectionPtr session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr err(raw);
    if (!session) return std::unexpected("no accessibility bus: " + error_text(err.get()));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(std::clamp<long long>(left, 1, 1000)), nullptr, &raw));
    err.reset(raw);
    if (!reply) return std::unexpected("no accessibility bus: " + error_text(err.get()));
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return std::string(address ? address : "");
}

// One connection for every query, made once. A connection attempt runs on a thread of its own so a
// bus that never answers the handshake holds that one thread, not every caller.
struct BusState {
    std::mutex lock;
    ConnectionPtr connection;
    std::optional<std::shared_future<std::expected<GDBusConnection*, std::string>>> connecting;
    Clock::time_point connecting_since;
    // The last failed look for the bus's address, and when it was made.
    std::optional<std::string> no_bus;
    Clock::time_point no_bus_since;
};

BusState& bus_state() {
    static auto* state = new BusState;  // lives as long as the process; its connector may outlive main
    return *state;
}

std::expected<GDBusConnection*, std::string> connection(Clock::time_point deadline) {
    BusState& state = bus_state();
    std::shared_future<std::expected<GDBusConnection*, std::string>> pending;
    {
        std::lock_guard<std::mutex> g(state.lock);
        if (state.connection && !g_dbus_connection_is_closed(state.connection.get()))
            return state.connection.get();
        state.connection.reset();
        if (!state.connecting) {
            if (state.no_bus && Clock::now() - state.no_bus_since < kNoBusRecheck)
                return std::unexpected(*state.no_bus);
            auto address = bus_address(deadline);
            if (!address) {
                state.no_bus = address.error();
                state.no_bus_since = Clock::now();
                return std::unexpected(address.error());
            }
            state.no_bus.reset();
            auto promise = std::make_shared<std::promise<std::expected<GDBusConnection*, std::string>>>();
            state.connecting = promise->get_future().share();
            state.connecting_since = Clock::now();
            std::thread([promise, address = *address] {
                using Result = std::expected<GDBusConnection*, std::string>;
                // A connector that throws still answers, so the next query tries again.
                Result result = guarded_or(
                    "accessibility bus connector",
                    Result(std::unexpected(std::string("cannot connect to the accessibility bus"))),
                    [&]() -> Result {
                        GError* raw = nullptr;
                        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
                            address.c_str(),
                            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                            nullptr, nullptr, &raw);
                        ErrorPtr err(raw);
                        if (!c)
                            return std::unexpected("cannot connect to the accessibility bus: " +
                                                   error_text(err.get()));
                        return c;
                    });
                guarded("accessibility bus connector", [&] {
                    BusState& s = bus_state();
                    {
                        std::lock_guard<std::mutex> g(s.lock);
                        if (result) s.connection.reset(*result);
                        s.connecting.reset();
                    }
                    promise->set_value(result);
                });
            }).detach();
        }
        // An attempt that has hung for a whole query's deadline already will not answer this one.
        if (Clock::now() - state.connecting_since > kQueryDeadline)
            return std::unexpected(std::string("the accessibility bus does not answer"));
        pending = *state.connecting;
    }
    if (pending.wait_until(deadline) != std::future_status::ready)
        return std::unexpected(std::string("the accessibility bus does not answer"));
    auto result = pending.get();
    if (!result) return result;
    std::lock_guard<std::mutex> g(state.lock);
    if (!state.connection) return std::unexpected(std::string("the accessibility bus connection closed"));
    return state.connection.get();
}

// ---- calls -----------------------------------------------------------------------------------

struct Ref {
    std::string bus, path;
};

class Session {
public:
    Session(GDBusConnection* connection, Clock::time_point deadline)
        : owned_(G_DBUS_CONNECTION(g_object_ref(connection))), connection_(connection), deadline_(deadline) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::expected<VariantPtr, std::string> call(const Ref& ref, const char* interface, const char* method,
                                                GVariant* params, const char* reply_type) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) {
            if (params) VariantPtr(g_variant_ref_sink(params));  // the floating value is dropped
            return std::unexpected(std::string("the accessibility query took too long"));
        }
        int timeout = static_cast<int>(std::min(left, kCallTimeout).count());
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            connection_, ref.bus.c_str(), ref.path.c_str(), interface, method, params,
            G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, &raw));
        ErrorPtr err(raw);
        if (!reply) return std::unexpected(error_text(err.get()));
        return reply;
    }

    std::expected<VariantPtr, std::string> property(const Ref& ref, const char* interface, const char* name) {
        auto reply = call(ref, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, name), "(v)");
        if (!reply) return reply;
        GVariant* inner = nullptr;
        g_variant_get(reply->get(), "(v)", &inner);
        return VariantPtr(inner);
    }

    bool expired() const { return Clock::now() >= deadline_; }

private:
    ConnectionPtr owned_;  // a reference of our own for the session's calls
    GDBusConnection* connection_;
    Clock::time_point deadline_;
};

std::vector<Ref> read_refs(GVariant* array) {
    std::vector<Ref> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path))
        if (path && std::string_view(path) != kNullPath) out.push_back({bus, path});
    return out;
}

ControlKind kind_of_role(guint32 role) {
    switch (static_cast<AtspiRole>(role)) {
        case ATSPI_ROLE_INVALID:
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON:
        case ATSPI_ROLE_DESKTOP_ICON:
        case ATSPI_ROLE_SCROLL_BAR:
        case ATSPI_ROLE_TITLE_BAR:
            return ControlKind::Skipped;
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_LINK:
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_PROGRESS_BAR:
        case ATSPI_ROLE_LEVEL_BAR:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_PAGE_TAB:
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_TREE_ITEM:
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_COLUMN_HEADER:
        case ATSPI_ROLE_ROW_HEADER:
        case ATSPI_ROLE_TABLE_COLUMN_HEADER:
        case ATSPI_ROLE_TABLE_ROW_HEADER:
            return ControlKind::ValueBearing;
        case ATSPI_ROLE_CALENDAR:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX:
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_MENU_BAR:
        case ATSPI_ROLE_POPUP_MENU:
        case ATSPI_ROLE_STATUS_BAR:
        case ATSPI_ROLE_PAGE_TAB_LIST:
        case ATSPI_ROLE_TOOL_BAR:
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_TREE_TABLE:
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TABLE_ROW:
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_SCROLL_PANE:
        case ATSPI_ROLE_VIEWPORT:
        case ATSPI_ROLE_SPLIT_PANE:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_ROOT_PANE:
        case ATSPI_ROLE_OPTION_PANE:
        case ATSPI_ROLE_HEADER:
        case ATSPI_ROLE_FOOTER:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_FORM:
        case ATSPI_ROLE_ARTICLE:
        case ATSPI_ROLE_LANDMARK:
        case ATSPI_ROLE_INFO_BAR:
            return ControlKind::Container;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER:
            return ControlKind::Window;
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_TERMINAL:
            return ControlKind::Edit;
        case ATSPI_ROLE_DOCUMENT_FRAME:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_EMAIL:
        case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
        case ATSPI_ROLE_DOCUMENT_PRESENTATION:
            return ControlKind::Document;
        default:
            return ControlKind::Other;
    }
}

bool has_state(GVariant* states, AtspiStateType state) {
    GVariant* words = nullptr;
    g_variant_get(states, "(@au)", &words);
    VariantPtr owned(words);
    gsize n = 0;
    const guint32* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
    auto index = static_cast<unsigned>(state);
    return index / 32 < n && (bits[index / 32] >> (index % 32)) & 1u;
}

std::optional<std::string> text_of(std::expected<VariantPtr, std::string> v) {
    if (!v || !g_variant_is_of_type(v->get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    std::string s = g_variant_get_string(v->get(), nullptr);
    if (s.empty()) return std::nullopt;
    return s;
}

// ---- the element -------------------------------------------------------------------------------

class AtspiElement : public Element {
public:
    AtspiElement(Session& session, Ref ref) : session_(session), ref_(std::move(ref)) {}

    std::expected<ControlKind, std::string> kind() override {
        auto role = this->role();
        if (!role) return std::unexpected(role.error());
        return kind_of_role(*role);
    }
    std::optional<std::string> name() override {
        return text_of(session_.property(ref_, kAccessible, "Name"));
    }
    std::optional<std::string> help_text() override {
        return text_of(session_.property(ref_, kAccessible, "Description"));
    }
    std::optional<std::string> value() override {
        auto v = session_.property(ref_, "org.a11y.atspi.Value", "CurrentValue");
        if (!v || !g_variant_is_of_type(v->get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
        double d = g_variant_get_double(v->get());
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec != std::errc()) return std::nullopt;
        return std::string(buf, end);
    }
    bool is_password() override {
        auto role = this->role();
        return role && *role == ATSPI_ROLE_PASSWORD_TEXT;
    }
    std::expected<std::unique_ptr<Element>, std::string> parent() override {
        auto v = session_.property(ref_, kAccessible, "Parent");
        if (!v) return std::unexpected(v.error());
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        if (!g_variant_is_of_type(v->get(), G_VARIANT_TYPE("(so)"))) return std::unique_ptr<Element>();
        g_variant_get(v->get(), "(&s&o)", &bus, &path);
        if (!path || std::string_view(path) == kNullPath) return std::unique_ptr<Element>();
        auto parent = std::make_unique<AtspiElement>(session_, Ref{bus, path});
        // The climb ends at the application: its parent is the desktop, not a window.
        auto role = parent->role();
        if (role && (*role == ATSPI_ROLE_APPLICATION || *role == ATSPI_ROLE_DESKTOP_FRAME))
            return std::unique_ptr<Element>();
        return std::unique_ptr<Element>(std::move(parent));
    }
    std::expected<std::size_t, std::string> child_count() override {
        auto v = session_.property(ref_, kAccessible, "ChildCount");
        if (!v) return std::unexpected(v.error());
        if (!g_variant_is_of_type(v->get(), G_VARIANT_TYPE_INT32))
            return std::unexpected(std::string("bad child count"));
        return static_cast<std::size_t>(std::max(0, g_variant_get_int32(v->get())));
    }
    std::unique_ptr<Element> child(std::size_t index) override {
        auto reply = session_.call(ref_, kAccessible, "GetChildAtIndex",
                                   g_variant_new("(i)", static_cast<gint32>(index)), "((so))");
        if (!reply) return nullptr;
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        g_variant_get(reply->get(), "((&s&o))", &bus, &path);
        if (!path || std::string_view(path) == kNullPath) return nullptr;
        return std::make_unique<AtspiElement>(session_, Ref{bus, path});
    }
    std::expected<TextState, std::string> text() override {
        auto count = session_.property(ref_, kText, "CharacterCount");
        if (!count) return std::unexpected(count.error());
        if (!g_variant_is_of_type(count->get(), G_VARIANT_TYPE_INT32))
            return std::unexpected(std::string("no text"));
        gint32 n = g_variant_get_int32(count->get());
        auto text = session_.call(ref_, kText, "GetText", g_variant_new("(ii)", 0, n), "(s)");
        if (!text) return std::unexpected(text.error());
        TextState state;
        const gchar* s = nullptr;
        g_variant_get(text->get(), "(&s)", &s);
        state.text = s ? s : "";
        auto selections = session_.call(ref_, kText, "GetNSelections", nullptr, "(i)");
        gint32 n_selections = 0;
        if (selections) g_variant_get(selections->get(), "(i)", &n_selections);
        if (n_selections > 0) {
            if (auto range = session_.call(ref_, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)")) {
                gint32 start = 0, end = 0;
                g_variant_get(range->get(), "(ii)", &start, &end);
                if (start >= 0 && end >= 0)
                    state.ranges.emplace_back(static_cast<std::size_t>(std::min(start, end)),
                                              static_cast<std::size_t>(std::max(start, end)));
            }
        }
        if (state.ranges.empty()) {
            // A caret without a selection counts as an empty range at the caret.
            auto caret = session_.property(ref_, kText, "CaretOffset");
            if (caret && g_variant_is_of_type(caret->get(), G_VARIANT_TYPE_INT32)) {
                gint32 at = g_variant_get_int32(caret->get());
                if (at >= 0)
                    state.ranges.emplace_back(static_cast<std::size_t>(at), static_cast<std::size_t>(at));
            }
        }
        return state;
    }

    std::expected<guint32, std::string> role() {
        if (role_) return *role_;
        auto reply = session_.call(ref_, kAccessible, "GetRole", nullptr, "(u)");
        if (!reply) return std::unexpected(reply.error());
        guint32 r = 0;
        g_variant_get(reply->get(), "(u)", &r);
        role_ = r;
        return r;
    }

    const Ref& ref() const { return ref_; }

private:
    static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
    static constexpr const char* kText = "org.a11y.atspi.Text";
    Session& session_;
    Ref ref_;
    std::optional<guint32> role_;
};

std::optional<std::uint32_t> connection_pid(Session& session, const std::string& bus) {
    auto reply = session.call(Ref{"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply->get(), "(u)", &pid);
    return pid;
}

// Breadth-first through showing elements for the one with the focus state.
std::expected<std::optional<Ref>, std::string> find_focused(Session& session, const Ref& app,
                                                            std::size_t& budget) {
    std::deque<Ref> queue{app};
    while (!queue.empty() && budget > 0) {
        if (session.expired()) return std::unexpected(std::string("the accessibility query took too long"));
        Ref node = std::move(queue.front());
        queue.pop_front();
        --budget;
        auto states = session.call(node, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
        if (!states) continue;
        bool is_app = node.path == app.path && node.bus == app.bus;
        if (!is_app && has_state(states->get(), ATSPI_STATE_FOCUSED)) return std::optional<Ref>(node);
        if (!is_app && !has_state(states->get(), ATSPI_STATE_SHOWING)) continue;
        auto children = session.call(node, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
        if (!children) continue;
        GVariant* array = nullptr;
        g_variant_get(children->get(), "(@a(so))", &array);
        VariantPtr owned(array);
        for (auto& child : read_refs(array)) queue.push_back(std::move(child));
    }
    return std::optional<Ref>();
}

}  // namespace

std::expected<void, std::string> with_focused_element(const std::function<void(Element&)>& use) {
    const auto deadline = Clock::now() + kQueryDeadline;
    auto bus = connection(deadline);
    if (!bus) return std::unexpected(bus.error());
    Session session(*bus, deadline);

    auto apps_reply = session.call(Ref{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"},
                                   "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!apps_reply) return std::unexpected("cannot list accessible applications: " + apps_reply.error());
    GVariant* array = nullptr;
    g_variant_get(apps_reply->get(), "(@a(so))", &array);
    VariantPtr owned(array);
    std::vector<Ref> apps = read_refs(array);

    // The foreground window's application first; the others only when it has no focused element.
    const auto foreground = x11::foreground_window_pid();
    std::stable_partition(apps.begin(), apps.end(), [&](const Ref& app) {
        return foreground && connection_pid(session, app.bus) == foreground;
    });
    std::size_t budget = kMaxSearchNodes;
    for (const Ref& app : apps) {
        auto found = find_focused(session, app, budget);
        if (!found) return std::unexpected(found.error());
        if (*found) {
            AtspiElement element(session, **found);
            use(element);
            return {};
        }
    }
    return std::unexpected(std::string("no focused accessible element"));
}

}  // namespace qorda::platform::a11y::atspi
