// Chunking, the paste sequence, the typing fallback and the shared pending restore.
#include "platform/text_insertion.hpp"

#include "utils/log.hpp"
#include "utils/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace qorda::platform::input {
namespace {

constexpr std::string_view kTarget = "desktop_lib::platform::linux::input";
constexpr std::size_t kSingleChunkMax = 800;
constexpr std::size_t kChunkMax = 500;
constexpr auto kTargetReadWait = std::chrono::milliseconds(1000);
constexpr std::size_t kBreakLowest = 250;  // index of the lowest position examined for a break

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string join(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
    return out;
}

// The clipboard content saved by the pastes in flight, shared so that none of them saves
// another's text as the user's.
struct RestoreSlot {
    std::mutex mutex;
    std::optional<clipboard::SavedClipboard> saved;
    int active = 0;
    std::uint64_t generation = 0;
};

RestoreSlot& slot() {
    static RestoreSlot* s = new RestoreSlot();  // restore threads may outlive static destruction
    return *s;
}

clipboard::SavedClipboard save_clipboard(InsertionBackend& backend) {
    if (auto text = backend.read_text()) return {std::move(*text)};
    if (auto image = backend.read_image()) return {std::move(*image)};
    return {};
}

// Schedules the restore of the shared content 800 ms from now; it runs only when no paste has
// started or is still running by then.
std::expected<void, std::string> schedule_restore(InsertionBackend& backend, std::uint64_t generation) {
    auto started = backend.start_thread([&backend, generation] {
        backend.sleep(std::chrono::milliseconds(800));
        std::optional<clipboard::SavedClipboard> saved;
        {
            RestoreSlot& s = slot();
            std::lock_guard lock(s.mutex);
            if (s.generation != generation || s.active != 0) return;
            saved.swap(s.saved);
        }
        if (saved) backend.restore(std::move(*saved));
    });
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace

std::vector<std::string> split_paste_chunks(std::string_view text) {
    const std::vector<char32_t> cps = utf8_code_points(text);
    if (cps.size() <= kSingleChunkMax) return {std::string(text)};
    std::vector<std::string> chunks;
    std::size_t start = 0;
    while (cps.size() - start > kChunkMax) {
        std::size_t end = start + kChunkMax;
        for (std::size_t i = start + kChunkMax - 1; i >= start + kBreakLowest; --i) {
            if (is_white_space(cps[i])) {
                end = i + 1;
                break;
            }
        }
        chunks.push_back(join(cps, start, end));
        start = end;
    }
    chunks.push_back(join(cps, start, cps.size()));
    return chunks;
}

bool is_terminal_window_class(std::string_view class_name) {
    static constexpr std::string_view kTerminals[] = {"gnome-terminal",
                                                      "gnome-terminal-server",
                                                      "org.gnome.console",
                                                      "kgx",
                                                      "org.gnome.ptyxis",
                                                      "ptyxis",
                                                      "konsole",
                                                      "org.kde.konsole",
                                                      "xfce4-terminal",
                                                      "mate-terminal",
                                                      "lxterminal",
                                                      "qterminal",
                                                      "terminator",
                                                      "tilix",
                                                      "com.gexperts.tilix",
                                                      "guake",
                                                      "tilda",
                                                      "alacritty",
                                                      "kitty",
                                                      "foot",
                                                      "footclient",
                                                      "wezterm",
                                                      "org.wezfurlong.wezterm",
                                                      "terminology",
                                                      "sakura",
                                                      "deepin-terminal",
                                                      "io.elementary.terminal",
                                                      "blackbox",
                                                      "com.raggesilver.blackbox",
                                                      "st",
                                                      "st-256color",
                                                      "termite",
                                                      "hyper",
                                                      "tabby",
                                                      "warp",
                                                      "cool-retro-term",
                                                      "roxterm",
                                                      "yakuake",
                                                      "contour"};
    std::string lower(class_name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::find(std::begin(kTerminals), std::end(kTerminals), lower) != std::end(kTerminals);
}

std::expected<void, std::string> inject_text(InsertionBackend& backend, std::string_view requested,
                                             const std::optional<std::string>& keybind) {
    const std::vector<char32_t> requested_chars = utf8_code_points(requested);
    if (std::all_of(requested_chars.begin(), requested_chars.end(), is_white_space)) return {};
    std::string text(requested);
    if (const char* debug = std::getenv("QORDA_DEBUG_PASTE_TEXT"); debug && is_valid_utf8(debug))
        text = debug;
    log::info(kTarget, "attempting to inject text ({} chars)", utf8_code_points(text).size());

    RestoreSlot& s = slot();
    bool took_over;
    {
        std::lock_guard lock(s.mutex);
        took_over = s.saved.has_value();
        if (!took_over) s.saved = save_clipboard(backend);
        ++s.active;
        ++s.generation;
    }

    const std::vector<std::string> chunks = split_paste_chunks(text);
    if (chunks.size() > 1)
        log::info(kTarget, "pasting in {} chunks (text too long for single paste)", chunks.size());
    backend.release_held_modifiers();
    backend.sleep(std::chrono::milliseconds(30));

    std::optional<std::string> failure;
    std::size_t pasted = 0;
    for (; pasted < chunks.size(); ++pasted) {
        if (auto written = backend.write_text(chunks[pasted]); !written) {
            failure = "failed to store clipboard text: " + written.error();
            break;
        }
        backend.sleep(std::chrono::milliseconds(50));
        const ForegroundWindowInfo window = backend.foreground_window();
        if (window.class_name) log::debug(kTarget, "foreground window class: {}", *window.class_name);
        PasteKeys keys = keybind && *keybind == "ctrl+shift+v" ? PasteKeys::CtrlShiftV : PasteKeys::CtrlV;
        if (window.class_name && is_terminal_window_class(*window.class_name) &&
            keys != PasteKeys::CtrlShiftV) {
            log::info(kTarget, "detected terminal window, using Ctrl+Shift+V to paste");
            keys = PasteKeys::CtrlShiftV;
        }
        const std::uint64_t reads = backend.clipboard_reads();
        backend.send_paste_keys(keys);
        // The fixed pauses alone lose the race on a busy desktop: a target that asks for the text
        // late would get the next chunk, or the restored clipboard. Wait for its read, bounded, as
        // a target that never reads must not hold the paste up for long.
        backend.wait_clipboard_read(reads, kTargetReadWait);
        if (pasted + 1 < chunks.size()) backend.sleep(std::chrono::milliseconds(120));
    }

    std::uint64_t generation;
    bool restore = true;
    {
        std::lock_guard lock(s.mutex);
        --s.active;
        generation = ++s.generation;
        // A lone paste that never wrote the clipboard leaves the user's content where it is;
        // once a chunk went through, or the content came from an earlier paste, it goes back.
        if (failure && pasted == 0 && !took_over && s.active == 0) {
            s.saved.reset();
            restore = false;
        }
    }

    if (failure) {
        log::warn(kTarget, "Clipboard paste failed ({}), falling back to simulated typing", *failure);
        backend.release_held_modifiers();
        backend.sleep(std::chrono::milliseconds(50));
        // Only what did not reach the application by the clipboard is typed.
        std::string rest;
        for (std::size_t i = pasted; i < chunks.size(); ++i) rest += chunks[i];
        for (char32_t c : utf8_code_points(rest)) backend.type_character(c);
    }
    if (restore) return schedule_restore(backend, generation);
    return {};
}

}  // namespace qorda::platform::input
