// The CLIPBOARD selection through our own X11 selection handling (no toolkit: the probe and the
// blocking pool use it as the program does).
#include "platform/clipboard.hpp"

#include "utils/boundary.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qorda::platform::clipboard {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReadTimeout = std::chrono::milliseconds(1500);
constexpr auto kWriteTimeout = std::chrono::milliseconds(2000);

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct Atoms {
    Atom clipboard, targets, timestamp, utf8, text, text_plain_utf8, text_plain, incr, multiple, property;
    explicit Atoms(Display* d) {
        clipboard = XInternAtom(d, "CLIPBOARD", False);
        targets = XInternAtom(d, "TARGETS", False);
        timestamp = XInternAtom(d, "TIMESTAMP", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        text = XInternAtom(d, "TEXT", False);
        text_plain_utf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
        text_plain = XInternAtom(d, "text/plain", False);
        incr = XInternAtom(d, "INCR", False);
        multiple = XInternAtom(d, "MULTIPLE", False);
        property = XInternAtom(d, "QORDA_CLIPBOARD", False);
    }
};

int quiet_errors(Display*, XErrorEvent*) { return 0; }

std::string latin1_from_utf8(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            const unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
            i += 2;
        } else {
            out += '?';
            i += (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        }
    }
    return out;
}

// The selection owner: one thread, one connection, one unmapped window.
class Owner {
public:
    static Owner* instance() {
        static Owner* owner = [] {
            auto* o = new Owner();  // lives as long as the process, like its thread
            if (!o->start()) {
                delete o;
                return static_cast<Owner*>(nullptr);
            }
            return o;
        }();
        return owner;
    }

    // Takes the selection with this content; an error when another client kept it.
    std::expected<void, std::string> take(std::variant<std::string, ClipboardImage> content) {
        auto done = std::make_shared<Reply>();
        post([this, content = std::move(content), done]() mutable {
            std::expected<void, std::string> r = own(std::move(content));
            std::lock_guard lock(done->mutex);
            done->result = std::move(r);
            done->ready = true;
            done->cv.notify_all();
        });
        std::unique_lock lock(done->mutex);
        if (!done->cv.wait_for(lock, kWriteTimeout, [&] { return done->ready; }))
            return std::unexpected(std::string("the clipboard thread did not answer"));
        return done->result;
    }

    // What we hold while we own the selection.
    std::optional<std::variant<std::string, ClipboardImage>> held() {
        std::lock_guard lock(content_mutex_);
        if (!owning_) return std::nullopt;
        return content_;
    }

private:
    struct Reply {
        std::mutex mutex;
        std::condition_variable cv;
        bool ready = false;
        std::expected<void, std::string> result;
    };

    bool start() {
        display_.reset(XOpenDisplay(nullptr));
        if (!display_) return false;
        Display* d = display_.get();
        atoms_ = std::make_unique<Atoms>(d);
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d, window_, PropertyChangeMask);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const long max_request =
            XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
        max_bytes_ = static_cast<std::size_t>(max_request) * 4 - 1024;
        XFlush(d);
        std::thread([this] { guarded("clipboard thread", [this] { run(); }); }).detach();
        return true;
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(jobs_mutex_);
            jobs_.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    Time server_time() {
        Display* d = display_.get();
        XChangeProperty(d, window_, atoms_->property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent ev;
        XWindowEvent(d, window_, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }

    std::expected<void, std::string> own(std::variant<std::string, ClipboardImage> content) {
        Display* d = display_.get();
        const Time t = server_time();
        {
            std::lock_guard lock(content_mutex_);
            content_ = std::move(content);
            owning_ = true;
        }
        XSetSelectionOwner(d, atoms_->clipboard, window_, t);
        if (XGetSelectionOwner(d, atoms_->clipboard) != window_) {
            std::lock_guard lock(content_mutex_);
            owning_ = false;
            return std::unexpected(std::string("another client kept the clipboard"));
        }
        own_time_ = t;
        return {};
    }

    void run() {
        Display* d = display_.get();
        for (;;) {
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest)
                    answer(ev.xselectionrequest);
                else if (ev.type == SelectionClear && ev.xselectionclear.selection == atoms_->clipboard) {
                    std::lock_guard lock(content_mutex_);
                    owning_ = false;
                }
            }
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(jobs_mutex_);
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job();
            if (!jobs.empty()) continue;
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                (void)!::read(wake_, &v, sizeof v);
            }
            if (fds[0].revents & POLLIN) XEventsQueued(d, QueuedAfterReading);
        }
    }

    void answer(const XSelectionRequestEvent& req) {
        Display* d = display_.get();
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = d;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;
        const Atom property = req.property == None ? req.target : req.property;
        bool served_text = false;
        std::optional<std::variant<std::string, ClipboardImage>> content = held();
        if (content && req.selection == atoms_->clipboard) {
            const auto* text = std::get_if<std::string>(&*content);
            const auto* image = std::get_if<ClipboardImage>(&*content);
            const Atom image_atom = image ? XInternAtom(d, image->mime.c_str(), False) : None;
            auto put = [&](Atom type, const std::string& bytes) {
                if (bytes.size() > max_bytes_) return;  // too large for one property: refused
                XChangeProperty(d, req.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                reply.property = property;
            };
            if (req.target == atoms_->targets) {
                std::vector<Atom> list{atoms_->targets, atoms_->timestamp};
                if (text)
                    list.insert(list.end(), {atoms_->utf8, atoms_->text_plain_utf8, XA_STRING, atoms_->text,
                                             atoms_->text_plain});
                if (image) list.push_back(image_atom);
                XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                reply.property = property;
            } else if (req.target == atoms_->timestamp) {
                const long t = static_cast<long>(own_time_);
                XChangeProperty(d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&t), 1);
                reply.property = property;
            } else if (text && (req.target == atoms_->utf8 || req.target == atoms_->text_plain_utf8 ||
                                req.target == atoms_->text)) {
                put(req.target == atoms_->text ? atoms_->utf8 : req.target, *text);
                served_text = reply.property != None;
            } else if (text && (req.target == XA_STRING || req.target == atoms_->text_plain)) {
                put(req.target, latin1_from_utf8(*text));
                served_text = reply.property != None;
            } else if (image && req.target == image_atom) {
                put(image_atom, image->bytes);
            }
        }
        XErrorHandler old = XSetErrorHandler(quiet_errors);  // a requestor may be gone already
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XSync(d, False);
        XSetErrorHandler(old);
        if (served_text) {
            std::lock_guard lock(reads_mutex_);
            ++text_reads_;
            reads_cv_.notify_all();
        }
    }

public:
    std::uint64_t text_reads() {
        std::lock_guard lock(reads_mutex_);
        return text_reads_;
    }
    bool wait_text_read(std::uint64_t seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(reads_mutex_);
        return reads_cv_.wait_for(lock, timeout, [&] { return text_reads_ > seen; });
    }

private:
    DisplayPtr display_;
    std::unique_ptr<Atoms> atoms_;
    Window window_ = None;
    int wake_ = -1;
    std::size_t max_bytes_ = 0;
    Time own_time_ = CurrentTime;
    std::mutex jobs_mutex_;
    std::deque<std::function<void()>> jobs_;
    std::mutex content_mutex_;
    bool owning_ = false;
    std::variant<std::string, ClipboardImage> content_;
    std::mutex reads_mutex_;
    std::condition_variable reads_cv_;
    std::uint64_t text_reads_ = 0;
};

// A short-lived requestor: converts the selection to one target and reads the answer.
class Requestor {
public:
    Requestor() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        atoms_ = std::make_unique<Atoms>(display_.get());
        window_ =
            XCreateSimpleWindow(display_.get(), DefaultRootWindow(display_.get()), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display_.get(), window_, PropertyChangeMask);
    }
    ~Requestor() {
        if (display_ && window_ != None) XDestroyWindow(display_.get(), window_);
    }
    bool ok() const { return display_ != nullptr; }
    const Atoms& atoms() const { return *atoms_; }
    Display* display() { return display_.get(); }

    // The bytes and type of the selection converted to `target`.
    std::expected<std::pair<Atom, std::string>, std::string> convert(Atom target) {
        Display* d = display_.get();
        if (XGetSelectionOwner(d, atoms_->clipboard) == None)
            return std::unexpected(std::string("the clipboard is empty"));
        XConvertSelection(d, atoms_->clipboard, target, atoms_->property, window_, CurrentTime);
        XFlush(d);
        const auto deadline = Clock::now() + kReadTimeout;
        XEvent ev;
        if (!wait_for(ev, deadline, [&](const XEvent& e) { return e.type == SelectionNotify; }))
            return std::unexpected(std::string("the clipboard owner did not answer"));
        if (ev.xselection.property == None)
            return std::unexpected(std::string("the clipboard has no such format"));
        auto first = take_property();
        if (!first) return std::unexpected(first.error());
        if (first->first != atoms_->incr) return first;
        // INCR: the owner sends the data in pieces, each announced by a new property value.
        std::string all;
        for (;;) {
            if (!wait_for(ev, deadline, [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.atom == atoms_->property &&
                           e.xproperty.state == PropertyNewValue;
                }))
                return std::unexpected(std::string("the clipboard owner stopped sending"));
            auto piece = take_property();
            if (!piece) return std::unexpected(piece.error());
            if (piece->second.empty()) return std::pair{piece->first, all};
            all += piece->second;
        }
    }

private:
    template <class P>
    bool wait_for(XEvent& out, Clock::time_point deadline, P pred) {
        Display* d = display_.get();
        for (;;) {
            while (XPending(d) > 0) {
                XNextEvent(d, &out);
                if (pred(out)) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
    }

    std::expected<std::pair<Atom, std::string>, std::string> take_property() {
        Display* d = display_.get();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, window_, atoms_->property, 0, 0x7FFFFFFF / 4, True, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) != Success)
            return std::unexpected(std::string("the clipboard data could not be read"));
        std::string bytes;
        if (data) {
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            bytes.assign(reinterpret_cast<const char*>(data), count * unit);
            XFree(data);
        }
        return std::pair{type, std::move(bytes)};
    }

    DisplayPtr display_;
    std::unique_ptr<Atoms> atoms_;
    Window window_ = None;
};

}  // namespace

std::expected<std::string, std::string> read_text() {
    if (Owner* owner = Owner::instance()) {
        if (auto held = owner->held()) {
            if (auto* text = std::get_if<std::string>(&*held)) return *text;
            return std::unexpected(std::string("the clipboard holds no text"));
        }
    }
    Requestor r;
    if (!r.ok()) return std::unexpected(std::string("cannot open the X display"));
    auto got = r.convert(r.atoms().utf8);
    if (!got) got = r.convert(XA_STRING);  // Latin-1 from older owners
    if (!got) return std::unexpected(got.error());
    if (got->first == XA_STRING) {
        std::string utf8;
        for (unsigned char c : got->second) {
            if (c < 0x80)
                utf8 += static_cast<char>(c);
            else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return utf8;
    }
    return got->second;
}

std::expected<ClipboardImage, std::string> read_image() {
    if (Owner* owner = Owner::instance()) {
        if (auto held = owner->held()) {
            if (auto* image = std::get_if<ClipboardImage>(&*held)) return *image;
            return std::unexpected(std::string("the clipboard holds no image"));
        }
    }
    Requestor r;
    if (!r.ok()) return std::unexpected(std::string("cannot open the X display"));
    auto targets = r.convert(r.atoms().targets);
    if (!targets) return std::unexpected(targets.error());
    const auto* atoms = reinterpret_cast<const long*>(targets->second.data());
    const std::size_t n = targets->second.size() / sizeof(long);
    // PNG first, else the first image type offered.
    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < n; ++i) {
        char* name = XGetAtomName(r.display(), static_cast<Atom>(atoms[i]));
        if (!name) continue;
        std::string mime(name);
        XFree(name);
        if (mime == "image/png") {
            chosen = mime;
            break;
        }
        if (!chosen && mime.starts_with("image/")) chosen = mime;
    }
    if (!chosen) return std::unexpected(std::string("the clipboard holds no image"));
    auto got = r.convert(XInternAtom(r.display(), chosen->c_str(), False));
    if (!got) return std::unexpected(got.error());
    return ClipboardImage{*chosen, std::move(got->second)};
}

std::expected<void, std::string> write_text(std::string text) {
    Owner* owner = Owner::instance();
    if (!owner) return std::unexpected(std::string("cannot open the X display"));
    return owner->take(std::move(text));
}

std::uint64_t text_reads() {
    Owner* owner = Owner::instance();
    return owner ? owner->text_reads() : 0;
}

bool wait_text_read(std::uint64_t seen, std::chrono::milliseconds timeout) {
    Owner* owner = Owner::instance();
    return owner && owner->wait_text_read(seen, timeout);
}

std::expected<void, std::string> write_image(ClipboardImage image) {
    Owner* owner = Owner::instance();
    if (!owner) return std::unexpected(std::string("cannot open the X display"));
    return owner->take(std::move(image));
}

void restore_clipboard(SavedClipboard saved) {
    if (auto* text = std::get_if<std::string>(&saved.content))
        (void)write_text(std::move(*text));
    else if (auto* image = std::get_if<ClipboardImage>(&saved.content))
        (void)write_image(std::move(*image));
}

}  // namespace qorda::platform::clipboard
