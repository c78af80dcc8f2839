// The X11 insertion backend: the clipboard adapter, XTest key presses from the core XTEST device
// (which the keyboard child reports with scan code 0, so our own keys never reach the hotkeys),
// and typing by a spare keycode remapped to each character's keysym for its press and release.
#include "platform/linux/x11_connection.hpp"
#include "platform/text_insertion.hpp"
#include "utils/boundary.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qorda::platform::input {
namespace {

// Used when the layout has no plain keysym for V (a non-Latin layout): the key at V's place.
constexpr KeyCode kEvdevVKeycode = 47 + 8;

KeyCode keycode(Display* d, KeySym sym) { return XKeysymToKeycode(d, sym); }

void key(Display* d, KeyCode kc, bool press) {
    if (kc != 0) XTestFakeKeyEvent(d, kc, press ? True : False, CurrentTime);
}

// How long a sent key stays down. The server holds it (XTest's delay), not a sleep here: a client
// stalled between press and release past the auto-repeat delay would have the key repeated.
constexpr unsigned long kKeyHold = 20;

void release_after(Display* d, KeyCode kc, unsigned long hold_ms) {
    if (kc != 0) XTestFakeKeyEvent(d, kc, False, hold_ms);
}

bool is_down(const char keys[32], KeyCode kc) { return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0; }

// A keycode with no keysym at all, which typing borrows; 0 when the map has none free.
KeyCode spare_keycode(Display* d) {
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    if (!map) return 0;
    KeyCode found = 0;
    for (int kc = max; kc >= min && found == 0; --kc) {
        bool empty = true;
        for (int i = 0; i < per && empty; ++i) empty = map[(kc - min) * per + i] == NoSymbol;
        if (empty) found = static_cast<KeyCode>(kc);
    }
    XFree(map);
    return found;
}

class X11Backend : public InsertionBackend {
public:
    std::expected<std::string, std::string> read_text() override { return clipboard::read_text(); }
    std::expected<clipboard::ClipboardImage, std::string> read_image() override {
        return clipboard::read_image();
    }
    std::expected<void, std::string> write_text(const std::string& text) override {
        return clipboard::write_text(text);
    }
    void restore(clipboard::SavedClipboard saved) override { clipboard::restore_clipboard(std::move(saved)); }

    void release_held_modifiers() override {
        Display* d = x11::thread_display();
        if (!d) return;
        char keys[32];
        XQueryKeymap(d, keys);
        // A lone Super release opens many desktops' launchers; a key press between keeps it a chord.
        if (is_down(keys, keycode(d, XK_Super_L)) || is_down(keys, keycode(d, XK_Super_R))) {
            if (KeyCode spare = spare_keycode(d)) {
                key(d, spare, true);
                key(d, spare, false);
            }
        }
        // That one look serves the releases too: the spare key and a release change no other key's
        // state, and each query is a round trip to the server. A keycode that two of these keysyms
        // share is released once.
        for (KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
                           XK_ISO_Level3_Shift, XK_Super_L, XK_Super_R}) {
            const KeyCode kc = keycode(d, sym);
            if (!is_down(keys, kc)) continue;
            key(d, kc, false);
            keys[kc / 8] = static_cast<char>(keys[kc / 8] & ~(1 << (kc % 8)));
        }
        XFlush(d);
    }

    ForegroundWindowInfo foreground_window() override { return read_foreground_window_info(); }
    std::uint64_t clipboard_reads() override { return clipboard::text_reads(); }
    void wait_clipboard_read(std::uint64_t seen, std::chrono::milliseconds cap) override {
        (void)clipboard::wait_text_read(seen, cap);
    }

    void send_paste_keys(PasteKeys keys) override {
        Display* d = x11::thread_display();
        if (!d) return;
        const KeyCode ctrl = keycode(d, XK_Control_L), shift = keycode(d, XK_Shift_L);
        KeyCode v = keycode(d, XK_v);
        if (v == 0) v = kEvdevVKeycode;
        const bool with_shift = keys == PasteKeys::CtrlShiftV;
        key(d, ctrl, true);
        if (with_shift) key(d, shift, true);
        key(d, v, true);
        release_after(d, v, kKeyHold);
        if (with_shift) key(d, shift, false);
        key(d, ctrl, false);
        XSync(d, False);
    }

    void type_character(char32_t c) override {
        Display* d = x11::thread_display();
        if (!d) return;
        const KeyCode spare = spare_keycode(d);
        if (spare == 0) return;
        KeySym sym =
            (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ? static_cast<KeySym>(c) : 0x1000000 | c;
        if (c == '\n') sym = XK_Return;
        if (c == '\t') sym = XK_Tab;
        XChangeKeyboardMapping(d, spare, 1, &sym, 1);
        XSync(d, False);
        key(d, spare, true);
        release_after(d, spare, kKeyHold);
        XSync(d, False);
        // The key is handed back empty once the release has been processed by the clients.
        sleep(std::chrono::milliseconds(5));
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d, spare, 1, &none, 1);
        XSync(d, False);
    }

    void sleep(std::chrono::milliseconds ms) override { std::this_thread::sleep_for(ms); }

    std::expected<void, std::string> start_thread(std::function<void()> job) override {
        try {
            std::thread([job = std::move(job)] { guarded("clipboard restore thread", job); }).detach();
        } catch (const std::system_error& e) {
            return std::unexpected(std::string("failed to start the clipboard restore thread: ") + e.what());
        }
        return {};
    }
};

InsertionBackend& system_insertion_backend_impl() {
    static X11Backend* backend = new X11Backend();  // used by detached restore threads
    return *backend;
}

}  // namespace

InsertionBackend& system_insertion_backend() { return system_insertion_backend_impl(); }

}  // namespace qorda::platform::input
