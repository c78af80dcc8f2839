// The keyboard child's hook on X11.
//
// Observing: XInput2 raw key events on the root window, which every key produces whatever window
// has the focus or grabs the keyboard; the event's source device tells our own synthetic keys
// (the core "Virtual core XTEST keyboard", which XTest drives) from the others, and ours get scan
// code 0. Swallowing: the non-modifier keys of every pushed combination get a passive key grab on
// the root in synchronous mode, with the combination's modifiers plus the Caps Lock and Num Lock
// variants. When such a grab fires the keyboard freezes; the raw event of the same press has been
// decided by then, and the allow-events request either replays the press to the focused window or
// thaws it swallowed. A swallowed press turns into an active keyboard grab until no key is held, so
// every key of a held chord stays away from the focused window.
//
// The grabs are XInput2 ones (XIGrabKeycode, XIAllowEvents, XIGrabDevice), the XInput2 form of
// XGrabKey and XAllowEvents: the X server hands raw events to the client that holds a grab only
// through that grab's own XInput2 event mask, so with core grabs the releases of a held chord
// would never reach us.
#include "platform/keyboard/hook.hpp"
#include "platform/keyboard/key_names.hpp"
#include "platform/linux/evdev_keys.hpp"
#include "utils/text.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace qorda::platform::keyboard {
namespace {

int ignore_x_error(Display*, XErrorEvent* e) {
    // A key another client has grabbed already (BadAccess) just stays ungrabbed by us.
    if (e->error_code != BadAccess) std::fprintf(stderr, "Keyboard child: X error %d\n", e->error_code);
    return 0;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The virtual-key code of a name compared without regard to ASCII case, from the table or the
// unknown-key form.
std::optional<std::uint32_t> code_for_folded_name(const std::string& name) {
    const std::string lower = ascii_lowercase(name);
    if (lower.starts_with("unknown(") && lower.ends_with(")")) {
        std::uint32_t v = 0;
        const char* b = lower.data() + 8;
        const char* e = lower.data() + lower.size() - 1;
        auto [p, ec] = std::from_chars(b, e, v);
        if (ec == std::errc() && p == e) return v;
        return std::nullopt;
    }
    for (std::uint32_t c = 0; c < 0x100; ++c)
        if (auto n = key_name_for_code(c); n && ascii_lowercase(*n) == lower) return c;
    return std::nullopt;
}

std::optional<KeyCode> keycode_for_code(std::uint32_t code) {
    if (code >= x11::kCodelessBase) return static_cast<KeyCode>(code - x11::kCodelessBase + 8);
    auto evdev = x11::evdev_for_code(code);
    if (!evdev || *evdev + 8 > 255) return std::nullopt;
    return static_cast<KeyCode>(*evdev + 8);
}

class X11KeyHook : public KeyHook {
public:
    X11KeyHook() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~X11KeyHook() override {
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    std::expected<void, std::string> run_swallowing(
        const std::function<bool(const HookEvent&)>& on_event) override {
        if (auto opened = open(); !opened) return opened;
        swallowing_ = true;
        apply_grabs();
        return loop([&](const HookEvent& e) { return on_event(e); });
    }

    std::expected<void, std::string> run_observing(
        const std::function<void(const HookEvent&)>& on_event) override {
        if (auto opened = open(); !opened) return opened;
        swallowing_ = false;
        return loop([&](const HookEvent& e) {
            on_event(e);
            return false;
        });
    }

    std::optional<bool> key_is_up(std::uint32_t scan) override {
        if (!display_) return std::nullopt;
        // Behind the server, the keymap already shows releases still waiting in our queue.
        if (XEventsQueued(display_.get(), QueuedAfterReading) > 0) return std::nullopt;
        auto evdev = x11::evdev_for_scan(scan);
        if (!evdev || *evdev + 8 > 255) return std::nullopt;
        char keys[32];
        XQueryKeymap(display_.get(), keys);
        const unsigned kc = *evdev + 8;
        return (keys[kc / 8] & (1 << (kc % 8))) == 0;
    }

    void combos_changed(const ComboTable& combos) override {
        {
            std::lock_guard lock(mutex_);
            pending_ = combos;
            dirty_ = true;
        }
        const std::uint64_t one = 1;
        if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
    }

private:
    std::expected<void, std::string> open() {
        if (display_) return {};
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return std::unexpected(std::string("cannot open the X display"));
        display_.reset(d);
        XSetErrorHandler(ignore_x_error);
        int event, error;
        if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error))
            return std::unexpected(std::string("the X server has no XInput extension"));
        // From XInput 2.1 on, raw events reach us whatever grab is active, our own included.
        int major = 2, minor = 2;
        if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
            return std::unexpected(std::string("the X server has no XInput 2.1"));
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(devices[i].name, "Virtual core XTEST keyboard") == 0)
                core_xtest_ = devices[i].deviceid;
        XIFreeDeviceInfo(devices);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        XISelectEvents(d, DefaultRootWindow(d), &em, 1);
        XSync(d, False);
        return {};
    }

    unsigned modifier_mask(KeyCode kc) {
        XModifierKeymap* map = XGetModifierMapping(display_.get());
        unsigned mask = 0;
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == kc) mask |= 1u << m;
        XFreeModifiermap(map);
        return mask;
    }

    // The event mask of our grabs: the raw events go on reaching us while we hold one.
    XIEventMask grab_mask(int device) {
        std::memset(grab_mask_bits_, 0, sizeof grab_mask_bits_);
        XISetMask(grab_mask_bits_, XI_KeyPress);
        XISetMask(grab_mask_bits_, XI_KeyRelease);
        XISetMask(grab_mask_bits_, XI_RawKeyPress);
        XISetMask(grab_mask_bits_, XI_RawKeyRelease);
        return XIEventMask{device, static_cast<int>(sizeof grab_mask_bits_), grab_mask_bits_};
    }

    void grab_keyboard(int device, Time time) {
        XIEventMask mask = grab_mask(device);
        active_grab_ = XIGrabDevice(display_.get(), device, DefaultRootWindow(display_.get()), time, None,
                                    XIGrabModeAsync, XIGrabModeAsync, False, &mask) == GrabSuccess;
        if (active_grab_) grab_device_ = device;
    }

    void apply_grabs() {
        ComboTable combos;
        {
            std::lock_guard lock(mutex_);
            combos = pending_;
            dirty_ = false;
        }
        Display* d = display_.get();
        const Window root = DefaultRootWindow(d);
        for (const auto& [kc, mods] : grabbed_) {
            XIGrabModifiers m{static_cast<int>(mods), 0};
            XIUngrabKeycode(d, XIAllMasterDevices, kc, root, 1, &m);
        }
        grabbed_.clear();
        for (const Combination& combo : combos) {
            unsigned mods = 0;
            std::vector<KeyCode> keys;
            bool resolvable = true;
            for (const std::string& name : combo) {
                auto code = code_for_folded_name(name);
                auto kc = code ? keycode_for_code(*code) : std::nullopt;
                if (!kc) {
                    resolvable = false;
                    break;
                }
                if (is_modifier_name(name))
                    mods |= modifier_mask(*kc);
                else
                    keys.push_back(*kc);
            }
            if (!resolvable) continue;
            for (KeyCode kc : keys)
                for (unsigned lock :
                     {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
                    if (!grabbed_.insert({kc, mods | lock}).second) continue;
                    XIGrabModifiers m{static_cast<int>(mods | lock), 0};
                    XIEventMask mask = grab_mask(XIAllMasterDevices);
                    XIGrabKeycode(d, XIAllMasterDevices, kc, root, XIGrabModeSync, XIGrabModeAsync, False,
                                  &mask, 1, &m);
                }
        }
        XSync(d, False);
        if (debug_keys_enabled())
            std::fprintf(stderr, "[keys] Grabs set for %zu combinations\n", combos.size());
    }

    template <class F>
    std::expected<void, std::string> loop(F handle) {
        Display* d = display_.get();
        for (;;) {
            if (swallowing_) {
                bool dirty;
                {
                    std::lock_guard lock(mutex_);
                    dirty = dirty_;
                }
                if (dirty) apply_grabs();
            }
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                dispatch(ev, handle);
            }
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            const int n = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
            if (n < 0 && errno != EINTR) return std::unexpected("poll failed: " + os_error_text(errno));
            if (fds[0].revents & (POLLERR | POLLHUP))
                return std::unexpected(std::string("the X connection closed"));
            if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
                std::uint64_t v;
                (void)!::read(wake_fd_, &v, sizeof v);
            }
            // Reading the connection detects a server that went away (Xlib then exits the process).
            if (fds[0].revents & POLLIN) XEventsQueued(d, QueuedAfterReading);
        }
    }

    template <class F>
    void dispatch(XEvent& ev, F& handle) {
        Display* d = display_.get();
        if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_ || !XGetEventData(d, &ev.xcookie))
            return;
        struct Free {
            Display* d;
            XGenericEventCookie* c;
            ~Free() { XFreeEventData(d, c); }
        } free_data{d, &ev.xcookie};
        const int type = ev.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
            const bool press = type == XI_RawKeyPress;
            const auto kc = static_cast<unsigned>(raw->detail);
            const x11::KeyIdentity id = x11::identity_for_evdev(kc >= 8 ? kc - 8 : 0);
            HookEvent event{press ? HookEvent::Type::Press : HookEvent::Type::Release, id.code,
                            raw->sourceid == core_xtest_ ? 0u : id.scan};
            if (press)
                held_.insert(kc);
            else
                held_.erase(kc);
            // The chord is over: give the keyboard back before anyone hears of it. A flush would
            // only send the ungrab; a key another client sends once it hears the chord ended could
            // still be served first and land in our grab, so wait until the server has done it.
            if (active_grab_ && held_.empty()) {
                XIUngrabDevice(d, grab_device_, CurrentTime);
                XSync(d, False);
                active_grab_ = false;
            }
            const bool swallow = handle(event);
            if (press) decided_ = {kc, swallow};
            return;
        }
        if (!swallowing_) return;
        const auto* key = static_cast<const XIDeviceEvent*>(ev.xcookie.data);
        if (type == XI_KeyRelease && active_grab_ && activation_key_ == static_cast<unsigned>(key->detail) &&
            !held_.empty()) {
            // The grab that began as the passive one may end with its key; the chord goes on.
            grab_keyboard(grab_device_, CurrentTime);
            XFlush(d);
            return;
        }
        if (type != XI_KeyPress || active_grab_) return;
        // One of our passive grabs fired and the keyboard is frozen on this press.
        const auto kc = static_cast<unsigned>(key->detail);
        const bool swallow = decided_ && decided_->first == kc && decided_->second;
        decided_.reset();
        if (swallow) {
            grab_keyboard(key->deviceid, key->time);
            activation_key_ = kc;
            XIAllowEvents(d, key->deviceid, XIAsyncDevice, key->time);
        } else {
            XIAllowEvents(d, key->deviceid, XIReplayDevice, key->time);
        }
        XFlush(d);
    }

    std::unique_ptr<Display, DisplayCloser> display_;
    int xi_opcode_ = 0;
    int core_xtest_ = -1;
    int wake_fd_ = -1;
    bool swallowing_ = false;
    bool active_grab_ = false;
    int grab_device_ = 0;
    unsigned activation_key_ = 0;
    unsigned char grab_mask_bits_[XIMaskLen(XI_LASTEVENT)] = {};
    std::set<unsigned> held_;
    std::optional<std::pair<unsigned, bool>> decided_;
    std::set<std::pair<KeyCode, unsigned>> grabbed_;
    std::mutex mutex_;
    ComboTable pending_;
    bool dirty_ = false;
};

}  // namespace

std::expected<std::unique_ptr<KeyHook>, std::string> open_system_key_hook() {
    return std::unique_ptr<KeyHook>(std::make_unique<X11KeyHook>());
}

}  // namespace qorda::platform::keyboard
