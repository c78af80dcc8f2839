// The paste sequence on a recording backend: chunking, the paste keys, the typing fallback and the
// clipboard given back, also when pastes overlap.
#include "platform/text_insertion.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace in = qorda::platform::input;
namespace cb = qorda::platform::clipboard;

namespace {

// Counts code points in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. The
// emoji F0 9F 98 80 counts once: only F0 passes the test.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A desktop in memory: one clipboard, a log of what was done, sleeps that take no time and restore
// threads that the test runs when it wants.
class RecordingBackend : public in::InsertionBackend {
public:
    // Guards the clipboard, the log, the write counter and the queued jobs. It is not recursive,
    // so a method holding it must not call note() or clipboard_text(), which lock it themselves.
    std::mutex mutex;
    std::optional<cb::SavedClipboard> clipboard;  // none: unreadable
    int writes_before_failure = -1;               // -1: writes never fail
    std::string window_class = "Gedit";
    std::vector<std::string> log;
    // Jobs are only stored here by start_thread(); none runs until run_restores() is called.
    std::vector<std::function<void()>> threads;

    // The process shares one pending restore between pastes: every test lets its restores run.
    ~RecordingBackend() override { run_restores(); }

    // Text and image share one variant, so at most one of the two reads succeeds; with no
    // clipboard set, both fail.
    std::expected<std::string, std::string> read_text() override {
        std::lock_guard lock(mutex);
        if (clipboard)
            if (auto* t = std::get_if<std::string>(&clipboard->content)) return *t;
        return std::unexpected(std::string("no text"));
    }
    std::expected<cb::ClipboardImage, std::string> read_image() override {
        std::lock_guard lock(mutex);
        if (clipboard)
            if (auto* i = std::get_if<cb::ClipboardImage>(&clipboard->content)) return *i;
        return std::unexpected(std::string("no image"));
    }
    std::expected<void, std::string> write_text(const std::string& text) override {
        std::lock_guard lock(mutex);
        // The counter stops at 0, so once writes start failing they keep failing. A failed write
        // returns before it touches the clipboard or the log.
        if (writes_before_failure == 0) return std::unexpected(std::string("clipboard locked"));
        if (writes_before_failure > 0) --writes_before_failure;
        clipboard = cb::SavedClipboard{text};
        // The excerpt is cut at 12 bytes, while the number in brackets counts characters: "hello"
        // gives "clip hello (5)".
        log.push_back("clip " + text.substr(0, 12) + " (" + std::to_string(chars(text)) + ")");
        return {};
    }
    // Does not consult the write counter, so a restore still works after writes have been made to
    // fail.
    void restore(cb::SavedClipboard saved) override {
        std::lock_guard lock(mutex);
        log.push_back("restore");
        clipboard = std::move(saved);
    }
    void release_held_modifiers() override { note("release modifiers"); }
    in::ForegroundWindowInfo foreground_window() override { return {window_class, "title"}; }
    void send_paste_keys(in::PasteKeys k) override {
        note(k == in::PasteKeys::CtrlV ? "ctrl+v" : "ctrl+shift+v");
        // Both note() and clipboard_text() have released the mutex by the time the hook runs, so
        // the hook may block while another thread uses this backend.
        if (on_paste_keys) on_paste_keys(clipboard_text());
    }
    // Runs as the paste keys go out, with the clipboard's text then (outside the lock).
    std::function<void(const std::string&)> on_paste_keys;
    // The code point is logged in decimal: 'b' appears as "type U+98".
    void type_character(char32_t c) override { note("type U+" + std::to_string(static_cast<unsigned>(c))); }
    void sleep(std::chrono::milliseconds) override {}
    std::expected<void, std::string> start_thread(std::function<void()> job) override {
        std::lock_guard lock(mutex);
        threads.push_back(std::move(job));
        return {};
    }

    void note(std::string s) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(s));
    }
    void run_restores() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex);
            // The jobs are taken out under the lock but run without it, because restore() locks
            // the same mutex. Swapping also empties the list, so a second call repeats nothing,
            // and a job queued meanwhile waits for the next call.
            jobs.swap(threads);
        }
        for (auto& j : jobs) j();
    }
    std::string clipboard_text() {
        std::lock_guard lock(mutex);
        if (!clipboard) return "<unreadable>";
        if (auto* t = std::get_if<std::string>(&clipboard->content)) return *t;
        if (std::holds_alternative<cb::ClipboardImage>(clipboard->content)) return "<image>";
        return "<nothing>";
    }
};

// Sizes are in characters, not bytes, which is how the expected values below are given.
std::vector<std::size_t> chunk_sizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    for (const std::string& c : in::split_paste_chunks(text)) sizes.push_back(chars(c));
    return sizes;
}

}  // namespace

// A space at index 260 belongs to the chunk it ends, hence 261; the other 739 characters make 500
// and 239. The 800 limit applies to the whole text only: of 1200 characters, the 700 left after
// the first chunk are still divided.
TEST(TextInsertion, ChunksAreCutAtWhitespaceWithinTheirLastHalf) {
    std::string with_space(1000, 'x');
    with_space[260] = ' ';
    std::string nbsp_break(300, 'y');
    nbsp_break += "\xC2\xA0";  // U+00A0 at position 300
    nbsp_break += std::string(700, 'y');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"800 characters are one chunk", std::string(800, 'a'), {800}},
        {"801 without whitespace", std::string(801, 'a'), {500, 301}},
        {"1200 without whitespace", std::string(1200, 'a'), {500, 500, 200}},
        {"the only space at 260 ends the first chunk", with_space, {261, 500, 239}},
        {"a break below position 250 is not used",
         std::string(240, 'a') + " " + std::string(760, 'a'),
         {500, 500, 1}},
        {"Unicode white space counts", nbsp_break, {301, 500, 200}},
    };
    for (const Case& c : cases) EXPECT_EQ(chunk_sizes(c.text), c.sizes) << c.name;
    // Characters outside the BMP count once and are never split.
    std::string emoji;
    for (int i = 0; i < 900; ++i) emoji += "\xF0\x9F\x98\x80";
    const auto chunks = in::split_paste_chunks(emoji);
    // 900 emoji of four bytes each: the first chunk holds 500 characters, which is 2000 bytes.
    EXPECT_EQ(chunk_sizes(emoji), (std::vector<std::size_t>{500, 400}));
    EXPECT_EQ(chunks[0].size(), 2000u);
    std::string joined;
    // Joining the chunks must give the text back unchanged; the space at the cut stays at the end
    // of its chunk.
    for (const auto& c : in::split_paste_chunks(with_space)) joined += c;
    EXPECT_EQ(joined, with_space);
    EXPECT_EQ(in::split_paste_chunks(with_space)[0].back(), ' ');
}

TEST(TextInsertion, PasteSavesPastesAndRestoresTheClipboard) {
    RecordingBackend b;
    b.clipboard = cb::SavedClipboard{std::string("before")};
    ASSERT_TRUE(in::inject_text(b, "hello", std::nullopt));
    // No "restore" yet: inject_text() has returned, but the restore is still queued as a thread
    // job.
    EXPECT_EQ(b.log, (std::vector<std::string>{"release modifiers", "clip hello (5)", "ctrl+v"}));
    EXPECT_EQ(b.clipboard_text(), "hello");
    b.run_restores();
    EXPECT_EQ(b.clipboard_text(), "before");

    // An image comes back as the image it was.
    b.clipboard = cb::SavedClipboard{cb::ClipboardImage{"image/png", "\x89PNG"}};
    // The first paste's restore has already run, so this paste saves the clipboard afresh and
    // finds the image.
    ASSERT_TRUE(in::inject_text(b, "x", std::nullopt));
    b.run_restores();
    EXPECT_EQ(b.clipboard_text(), "<image>");
}

TEST(TextInsertion, EmptyOrWhitespaceTextTouchesNothing) {
    // The last text is U+3000, the ideographic space: Unicode white space counts as blank too.
    for (const char* text : {"", " \t\n", "\xE3\x80\x80"}) {
        RecordingBackend b;
        b.clipboard = cb::SavedClipboard{std::string("before")};
        ASSERT_TRUE(in::inject_text(b, text, std::nullopt));
        // An empty log means that not even the held modifiers were released.
        EXPECT_TRUE(b.log.empty()) << text;
        EXPECT_TRUE(b.threads.empty());
    }
}

TEST(TextInsertion, PasteKeysFollowTheKeybindAndTerminalWindows) {
    // The window class wins over the keybind: kitty gets ctrl+shift+v although ctrl+v was asked
    // for, while XTerm gets ctrl+v. The keybind is matched by exact case, so the capital spelling
    // falls back to ctrl+v.
    struct Case {
        const char* window;
        std::optional<std::string> keybind;
        const char* keys;
    } cases[] = {
        {"Gedit", std::nullopt, "ctrl+v"},   {"Gedit", "ctrl+shift+v", "ctrl+shift+v"},
        {"Gedit", "CTRL+SHIFT+V", "ctrl+v"}, {"Gnome-terminal", std::nullopt, "ctrl+shift+v"},
        {"kitty", "ctrl+v", "ctrl+shift+v"}, {"XTerm", std::nullopt, "ctrl+v"},
    };
    for (const Case& c : cases) {
        RecordingBackend b;
        b.window_class = c.window;
        ASSERT_TRUE(in::inject_text(b, "text", c.keybind));
        // The paste keys are the last entry because the restore has not been run at this point.
        EXPECT_EQ(b.log.back(), c.keys) << c.window << " " << c.keybind.value_or("none");
    }
}

TEST(TextInsertion, LongTextIsPastedChunkByChunk) {
    RecordingBackend b;
    std::string text;
    // Seven characters, 200 times: 1400 in all, well past the 800 that still go as one chunk.
    for (int i = 0; i < 200; ++i) text += "word " + std::to_string(i % 10) + " ";
    ASSERT_TRUE(in::inject_text(b, text, std::nullopt));
    int clips = 0, pastes = 0;
    for (const auto& l : b.log) {
        // Each comparison adds 0 or 1. Only write_text() logs "clip ", so a restore could not
        // upset the count.
        clips += l.starts_with("clip ");
        pastes += l == "ctrl+v";
    }
    EXPECT_EQ(clips, static_cast<int>(in::split_paste_chunks(text).size()));
    EXPECT_EQ(pastes, clips);
    EXPECT_GT(clips, 1);
}

TEST(TextInsertion, FallbackTypesOnlyWhatWasNotPasted) {
    RecordingBackend b;
    b.clipboard = cb::SavedClipboard{std::string("before")};
    b.writes_before_failure = 1;  // the first chunk goes by the clipboard, then it locks up
    // 801 characters, split into 500 and 301. The first write uses up the counter and the second
    // fails, so the whole second chunk has to be typed.
    std::string text = std::string(500, 'a') + std::string(300, 'b') + "\xF0\x9F\x98\x80";
    ASSERT_EQ(in::split_paste_chunks(text).size(), 2u);
    ASSERT_TRUE(in::inject_text(b, text, std::nullopt));
    std::vector<std::string> typed;
    for (const auto& l : b.log)
        if (l.starts_with("type ")) typed.push_back(l);
    ASSERT_EQ(typed.size(), 301u);  // the 300 b's and the emoji, pressed whole
    // 98 is 'b': none of the 500 a's already pasted is typed again.
    EXPECT_EQ(typed.front(), "type U+98");
    EXPECT_EQ(typed.back(), "type U+128512");
    // The first chunk reached the clipboard, so the user's content still goes back.
    b.run_restores();
    EXPECT_EQ(b.clipboard_text(), "before");
}

TEST(TextInsertion, LonePasteThatCannotWriteLeavesTheClipboardAlone) {
    RecordingBackend b;
    b.clipboard = cb::SavedClipboard{std::string("before")};
    b.writes_before_failure = 0;
    ASSERT_TRUE(in::inject_text(b, "hi", std::nullopt));
    // Nothing was written, so the user's content is still in place and no restore is queued.
    EXPECT_TRUE(b.threads.empty());
    EXPECT_EQ(b.log.back(), "type U+105");
}

TEST(TextInsertion, OverlappingPastesGiveBackTheUsersClipboard) {
    RecordingBackend b;
    b.clipboard = cb::SavedClipboard{std::string("before")};
    ASSERT_TRUE(in::inject_text(b, "first", std::nullopt));
    // The second paste starts while the first one's restore is pending.
    ASSERT_TRUE(in::inject_text(b, "second", std::nullopt));
    // When the second paste began, the clipboard held "first". Had it saved that as the user's
    // content, "first" would come back instead of "before".
    b.run_restores();
    EXPECT_EQ(b.clipboard_text(), "before");
    int restores = 0;
    for (const auto& l : b.log) restores += l == "restore";
    EXPECT_EQ(restores, 1) << "only the last paste's restore runs";

    // A paste that starts while another one is still running shares its saved content too: the
    // long paste is held at its paste keys until the quick one, started only then, has finished.
    RecordingBackend c;
    // The restores of b have run by now, which matters because the pending restore is shared by
    // the whole process.
    c.clipboard = cb::SavedClipboard{std::string("mine")};
    // Separate from the backend's own mutex: this one guards only the two flags.
    std::mutex m;
    std::condition_variable cv;
    bool slow_pasting = false;
    bool quick_done = false;
    c.on_paste_keys = [&](const std::string& clip) {
        // Only the long paste is held. The quick one passes through the same hook and would
        // otherwise wait for itself.
        if (clip.empty() || clip[0] != 'z') return;
        std::unique_lock lock(m);
        slow_pasting = true;
        cv.notify_all();
        // Waiting releases m, so the quick thread can set its flag. The 900 characters go out in
        // two chunks; at the second, the flag is already set and the wait ends at once.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return quick_done; });
    };
    std::thread slow([&] { EXPECT_TRUE(in::inject_text(c, std::string(900, 'z'), std::nullopt)); });
    std::thread quick([&] {
        {
            // The lock ends with this block, because the thread takes m again after its paste and
            // a std::mutex cannot be locked twice by one thread.
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return slow_pasting; });
        }
        EXPECT_TRUE(in::inject_text(c, "quick", std::nullopt));
        std::lock_guard lock(m);
        quick_done = true;
        cv.notify_all();
    });
    slow.join();
    quick.join();
    // Both threads have been joined, so the flags can be read without the lock.
    EXPECT_TRUE(slow_pasting && quick_done) << "the two pastes did not overlap";
    c.run_restores();
    // The quick paste started with the z's on the clipboard, yet what comes back is the content
    // saved before either paste.
    EXPECT_EQ(c.clipboard_text(), "mine");
}
