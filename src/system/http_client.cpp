// libcurl adapter: clients with a multi handle and a worker thread each, transfers whose state the
// caller waits on, the shared clients, and the small checks and texts around requests.
#include "system/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "json/write.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace qorda::http {

using namespace std::chrono_literals;

namespace {

// The check comes before a piece is appended, so the backlog can pass 1 MiB by up to one piece.
constexpr std::size_t kPieceLimit = 1 << 20;  // a streamed reader's backlog before the transfer pauses
constexpr std::size_t kUploadBuffer = 65536;

// Every create() call comes through here; call_once makes threads that arrive together wait until
// libcurl is initialised, so no handle is made before that.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7F can have; callers cast first.
bool is_tchar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Only the back loses CR and LF, which is how the line end of a raw header goes away: "
// text/html\r\n" becomes "text/html". Text that is all blanks becomes an empty string.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------------

std::string Error::describe() const {
    // Joins the causes in order: text "a" with causes "b" and "c" gives "a: b: c".
    std::string out = text;
    for (const std::string& c : causes) out += ": " + c;
    return out;
}

// An empty value is allowed, an empty name is not. start() runs this on each header before it
// builds the lines for curl.
std::expected<void, std::string> check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](char c) { return is_tchar(static_cast<unsigned char>(c)); }))
        return std::unexpected("invalid HTTP header name");
    // CR or LF would end the header line early and NUL would cut the C string handed to curl. The
    // explicit length 3 is needed because the literal itself contains a NUL.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::unexpected("invalid HTTP header value for header `" + std::string(name) + "`");
    return {};
}

std::expected<void, std::string> check_url(std::string_view url) {
    const std::string lower = ascii_lowercase(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    // Holds the offset just past the scheme, 8 or 7, and 0 when neither scheme matches.
    std::size_t after = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (after == 0) {
        std::size_t colon = url.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::unexpected("relative URL without a base");
        return std::unexpected("URL scheme is not allowed: " + std::string(url.substr(0, colon)));
    }
    if (url.find_first_of(std::string_view("\r\n\0 \t", 5)) != std::string_view::npos)
        return std::unexpected("invalid character in URL");
    std::string_view rest = url.substr(after);
    std::size_t end = rest.find_first_of("/?#");
    if (rest.substr(0, end).empty()) return std::unexpected("empty host");
    return {};
}

// The views point at string literals, so a caller may keep the result for as long as it likes.
std::string_view reason_phrase(std::uint16_t status) {
    static const std::map<std::uint16_t, std::string_view> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // A code outside the table, such as 599, gets the placeholder text and not an empty view.
    auto it = phrases.find(status);
    return it == phrases.end() ? std::string_view("<unknown status code>") : it->second;
}

std::string status_text(std::uint16_t status) {
    return std::to_string(status) + " " + std::string(reason_phrase(status));
}

// Always returns text built as UTF-8. A null content type, a missing charset or one not listed
// below all lead to the UTF-8 path, where bad bytes are replaced and not refused.
std::string decode_body_text(std::string_view body, const std::string* content_type) {
    std::string charset;
    if (content_type) {
        const std::string lower = ascii_lowercase(*content_type);
        // The 8 skipped is the length of "charset=". For `text/html; charset="UTF-8"; a=b` the
        // value is cut at the next semicolon, trimmed and unquoted, which leaves utf-8.
        if (std::size_t at = lower.find("charset="); at != std::string::npos) {
            std::string_view v = std::string_view(lower).substr(at + 8);
            v = v.substr(0, v.find(';'));
            charset = trim(v);
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
        }
    }
    std::string out;
    out.reserve(body.size());
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
        charset == "windows-1252") {
        // Each byte becomes the code point of the same number, so 0xE9 turns into U+00E9 and takes
        // two bytes in the output.
        for (unsigned char c : body) append_utf8(out, c);
        return out;
    }
    for (std::size_t i = 0; i < body.size();) {
        std::size_t n =
            json::utf8_sequence_length(reinterpret_cast<const unsigned char*>(body.data()) + i,
                                       reinterpret_cast<const unsigned char*>(body.data()) + body.size());
        // A length of 0 marks a byte that starts no usable sequence. It becomes one U+FFFD and the
        // loop moves on by a single byte, so it always advances and can pick up valid text right
        // after.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(body.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Equal or reversed instants give 0; without the check a negative difference would wrap to a huge
// unsigned number. Fractions are cut off, so 1.9 ms counts as 1.
std::uint64_t elapsed_ms(Instant from, Instant to) {
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

const std::string* ResponseHead::header(std::string_view name) const { return find_header(headers, name); }

// ---- transfers ----------------------------------------------------------------------------------

struct Transfer::State {
    // Set once at start, then read by the worker only.
    Request request;
    // Null once release() has freed the handle, which is how the worker recognises cancels and
    // resumes that come too late.
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string upload_left;  // the current piece of the body
    std::size_t upload_offset = 0;
    // Bytes handed to curl so far, compared with the announced length to notice the end of the
    // body.
    std::uint64_t uploaded = 0;
    bool source_ended = false;
    // Header lines of the response now being read; they move into the published head when its
    // blank line arrives.
    std::vector<Header> collecting;
    long redirects_followed = 0;
    long max_redirects = 0;
    // Set just before a callback fails the transfer on purpose, so that error_from() can tell an
    // oversized body from other write errors.
    bool too_large = false;
    // curl writes into this array during the transfer, so the state must outlive the easy handle.
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Weak, so that a Transfer kept by a caller does not keep the client's internals alive; once
    // they are gone, cancelling and resuming do nothing.
    std::weak_ptr<Client::Impl> client;

    // Shared with the waiting thread.
    std::mutex m;
    std::condition_variable cv;
    std::optional<ResponseHead> head;
    std::optional<Instant> upload_done;
    // Body bytes received but not yet taken by a reader.
    std::string pending;
    // Total body bytes accepted. Unlike pending it does not shrink when a reader takes data, so
    // the size limit covers the whole body.
    std::uint64_t received = 0;
    bool streaming = false;  // a reader takes pieces: pause when it falls behind
    bool paused = false;
    bool done = false;
    // Set under the same lock as done, so a waiter that sees done also sees the outcome.
    std::optional<Error> error;
    Instant done_at{};
    std::function<void()> notify;

    // Call with the lock held; it comes back released. The callback is copied under the lock and
    // run after it, so it may call back into the transfer, for instance try_read_piece(), without
    // deadlocking on this mutex.
    void changed(std::unique_lock<std::mutex>& lock) {
        auto n = notify;
        lock.unlock();
        cv.notify_all();
        if (n) n();
    }
};

// The meeting point of callers and the worker. Callers put states on the three lists under m and
// then wake the worker; adding, removing and resuming handles on the multi handle happens on the
// worker thread only.
struct Client::Impl {
    ClientConfig config;
    CURLM* multi = nullptr;
    std::thread worker;
    std::mutex m;
    std::deque<std::shared_ptr<Transfer::State>> to_add;
    std::deque<std::shared_ptr<Transfer::State>> to_cancel;
    std::deque<std::shared_ptr<Transfer::State>> to_resume;
    bool stopping = false;
    // The shared pointers keep each state alive while curl holds raw pointers to it as callback
    // data, even if the caller has dropped its Transfer.
    std::map<CURL*, std::shared_ptr<Transfer::State>> active;  // worker only
    // Atomic because the worker adds to it while connections_opened() reads it from other threads
    // without a lock.
    std::atomic<std::uint64_t> connections{0};

    // curl_multi_wakeup may be called from another thread. It ends the worker's current poll, or
    // the next one if none is running, so a wake sent between two polls still counts.
    void wake() { curl_multi_wakeup(multi); }
    void run();
    void finish(const std::shared_ptr<Transfer::State>& s, CURLcode code);
    void release(const std::shared_ptr<Transfer::State>& s);
};

namespace {

// The easy handle must still be alive, since the time-out case asks it for details. Codes not
// listed keep the kind that a fresh Error has.
Error error_from(CURLcode code, const Transfer::State& s, CURL* easy) {
    Error e;
    e.text = curl_easy_strerror(code);
    // curl's detailed message becomes a cause only if it adds something to the generic text.
    if (s.error_buffer[0] != '\0' && e.text != s.error_buffer) e.causes.push_back(s.error_buffer);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            e.kind = ErrorKind::Connect;
            break;
        case CURLE_OPERATION_TIMEDOUT: {
            // A time-out before any connection was made counts as a connection failure.
            curl_off_t connected = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            e.kind = connected == 0 ? ErrorKind::Connect : ErrorKind::Timeout;
            break;
        }
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            e.kind = ErrorKind::InvalidRequest;
            break;
        case CURLE_WRITE_ERROR:
            // The callbacks return 0 to stop an oversized body, which curl reports as a plain
            // write error; the text is replaced by the real reason, such as "response body is
            // larger than 1000 bytes".
            if (s.too_large) {
                e.kind = ErrorKind::TooLarge;
                e.text =
                    "response body is larger than " + std::to_string(s.request.max_body_bytes) + " bytes";
                e.causes.clear();
            }
            break;
        default:
            break;
    }
    return e;
}

// curl calls this once per header line, status line and closing blank line included. Returning the
// full length means go on; any other count fails the transfer.
size_t take_header_line(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Transfer::State*>(user);
    std::string_view line(data, size * n);
    // A status line starts a new response, so headers gathered from an earlier one, such as a 100
    // Continue, are dropped and do not leak into the final head.
    if (line.starts_with("HTTP/")) {
        s->collecting.clear();
        return size * n;
    }
    if (line != "\r\n" && line != "\n") {
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            s->collecting.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
        return size * n;
    }
    // The end of one response's head: skip informational answers and redirects curl will follow.
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return size * n;
    char* location = nullptr;
    curl_easy_getinfo(s->easy, CURLINFO_REDIRECT_URL, &location);
    if (code >= 300 && code < 400 && location && s->redirects_followed < s->max_redirects) {
        ++s->redirects_followed;
        return size * n;
    }
    ResponseHead head;
    head.status = static_cast<std::uint16_t>(code);
    head.headers = std::move(s->collecting);
    char* url = nullptr;
    curl_easy_getinfo(s->easy, CURLINFO_EFFECTIVE_URL, &url);
    if (url) head.url = url;
    // Checks the announced length so that an oversized response fails before its body is read. The
    // length is -1 when the server gives none; take_body_piece() then counts the bytes instead.
    if (s->request.max_body_bytes > 0) {
        curl_off_t length = -1;
        curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && static_cast<std::uint64_t>(length) > s->request.max_body_bytes) {
            s->too_large = true;
            return 0;
        }
    }
    std::unique_lock lock(s->m);
    head.head_at = Clock::now();
    // If the end of the upload was not recorded, as in a request without a body, the head's
    // arrival time stands in for it.
    head.upload_done = s->upload_done.value_or(head.head_at);
    s->head = std::move(head);
    s->changed(lock);
    return size * n;
}

// Runs on the worker thread for each piece of body and holds the state's lock while it updates the
// shared fields.
size_t take_body_piece(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Transfer::State*>(user);
    std::unique_lock lock(s->m);
    // On a pause curl keeps this piece and delivers it again after the resume, so it must be
    // neither stored nor counted here. Only streaming transfers pause: read_body() takes nothing
    // until the end, so a pause would leave it waiting forever.
    if (s->streaming && s->pending.size() >= kPieceLimit) {
        s->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // A limit of 0 means none. With a limit of 1000 and 900 bytes received, a piece of 200 makes
    // 1100 and fails the transfer without being stored.
    if (s->request.max_body_bytes > 0 && s->received + size * n > s->request.max_body_bytes) {
        s->too_large = true;
        return 0;
    }
    s->received += size * n;
    s->pending.append(data, size * n);
    s->changed(lock);
    return size * n;
}

// Fills curl's buffer from the current piece and fetches the next when that is used up. Returning
// 0 tells curl the body has ended. The body source runs on the worker thread without the state's
// lock, so a slow source holds up the client's other transfers.
size_t give_upload_piece(char* buffer, size_t size, size_t n, void* user) {
    auto* s = static_cast<Transfer::State*>(user);
    const std::size_t room = size * n;
    // May be reached from both ends of this function; source_ended makes it act once, so the
    // recorded time is that of the first end.
    auto mark_end = [&] {
        if (s->source_ended) return;
        s->source_ended = true;
        std::lock_guard lock(s->m);
        if (!s->upload_done) s->upload_done = Clock::now();
    };
    // A loop and not a single fetch, because a source may hand out an empty piece, which must not
    // be mistaken for the end.
    while (s->upload_offset >= s->upload_left.size()) {
        if (s->source_ended) return 0;
        std::optional<std::string> next;
        // A source takes precedence over a fixed body. The fixed body is handed out whole, and the
        // uploaded == 0 test keeps it from being offered a second time.
        if (s->request.body_source)
            next = s->request.body_source();
        else if (s->request.body && s->uploaded == 0 && !s->request.body->empty())
            next = std::move(*s->request.body);
        if (!next) {
            mark_end();
            return 0;
        }
        s->upload_left = std::move(*next);
        s->upload_offset = 0;
    }
    // A piece larger than the room goes out in parts: 100000 bytes with room for 65536 are sent as
    // 65536 and then 34464.
    std::size_t take = std::min(room, s->upload_left.size() - s->upload_offset);
    std::memcpy(buffer, s->upload_left.data() + s->upload_offset, take);
    s->upload_offset += take;
    s->uploaded += take;
    if (s->uploaded >= s->request.body_length && s->upload_offset >= s->upload_left.size()) {
        // curl asks no more once the announced length is sent; the source is asked once more
        // now so that it sees its end.
        if (s->request.body_source) (void)s->request.body_source();
        mark_end();
    }
    return take;
}

// libcurl's callbacks: a throw fails the transfer (as a write or read error) instead of unwinding
// through libcurl.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
    return guarded_or("HTTP response head", size_t{0}, [&] { return take_header_line(data, size, n, user); });
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
    return guarded_or("HTTP response body", size_t{0}, [&] { return take_body_piece(data, size, n, user); });
}

size_t read_cb(char* buffer, size_t size, size_t n, void* user) {
    return guarded_or("HTTP request body", size_t{CURL_READFUNC_ABORT},
                      [&] { return give_upload_piece(buffer, size, n, user); });
}

}  // namespace

// The handle leaves the multi handle before it is freed, and the header list goes last because
// curl uses it without copying. Taking the state out of active is left to the caller.
void Client::Impl::release(const std::shared_ptr<Transfer::State>& s) {
    curl_multi_remove_handle(multi, s->easy);
    curl_easy_cleanup(s->easy);
    s->easy = nullptr;
    curl_slist_free_all(s->header_list);
    s->header_list = nullptr;
}

// Everything asked of the easy handle comes before release(), which frees it. Waiters are told
// last, once the outcome is complete.
void Client::Impl::finish(const std::shared_ptr<Transfer::State>& s, CURLcode code) {
    long connects = 0;
    // Counts connections newly opened for this transfer; it is 0 when an existing one was reused.
    curl_easy_getinfo(s->easy, CURLINFO_NUM_CONNECTS, &connects);
    connections += static_cast<std::uint64_t>(connects);
    std::optional<Error> error;
    if (code != CURLE_OK) error = error_from(code, *s, s->easy);
    std::optional<ResponseHead> late_head;
    if (!error) {
        std::lock_guard lock(s->m);
        if (!s->head) {
            // A response without a body callback after its head (HEAD, 204): the head is complete.
            long status = 0;
            curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
            ResponseHead head;
            head.status = static_cast<std::uint16_t>(status);
            head.headers = std::move(s->collecting);
            head.head_at = Clock::now();
            head.upload_done = s->upload_done.value_or(head.head_at);
            s->head = std::move(head);
        }
    }
    release(s);
    std::unique_lock lock(s->m);
    s->done = true;
    s->done_at = Clock::now();
    s->error = std::move(error);
    s->changed(lock);
}

constexpr int kIdlePollMs = 60'000;

// The worker's loop: take over the queued changes, apply them, let curl do its work, finish
// completed transfers, then sleep in poll until there is activity, a wake or a time-out.
void Client::Impl::run() {
    for (;;) {
        std::deque<std::shared_ptr<Transfer::State>> adds, cancels, resumes;
        {
            std::lock_guard lock(m);
            if (stopping) break;
            // Swapping keeps the lock short: callers can queue more while this batch is handled,
            // and the next turn picks it up.
            adds.swap(to_add);
            cancels.swap(to_cancel);
            resumes.swap(to_resume);
        }
        // Adds go before cancels, so a transfer queued and cancelled within the same turn is
        // already in active when its cancel is handled.
        for (auto& s : adds) {
            active[s->easy] = s;
            curl_multi_add_handle(multi, s->easy);
        }
        for (auto& s : cancels) {
            // A transfer that finished before its cancel was handled is skipped and keeps its real
            // outcome.
            if (!s->easy || !active.erase(s->easy)) continue;
            release(s);
            std::unique_lock lock(s->m);
            s->done = true;
            s->done_at = Clock::now();
            if (!s->error) s->error = Error{ErrorKind::Cancelled, "request cancelled", {}};
            s->changed(lock);
        }
        for (auto& s : resumes) {
            // The same guard for a resume that arrives after the transfer has ended.
            if (!s->easy || !active.contains(s->easy)) continue;
            {
                std::lock_guard lock(s->m);
                s->paused = false;
            }
            // curl may deliver the held piece from inside this call. The lock must be free by
            // then, because the write callback takes it, and paused must be cleared beforehand, or
            // a new pause set by that callback would be lost.
            curl_easy_pause(s->easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            // The copy keeps the state alive after its map entry is erased. The result is passed
            // by value, since msg is no longer valid once finish() removes the handle.
            auto s = it->second;
            active.erase(it);
            finish(s, msg->data.result);
        }
        // With nothing in flight the loop sleeps until it is woken (every change to its lists
        // wakes it); the bound only keeps a lost wake from stalling it for good.
        curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdlePollMs : 1000, nullptr);
    }
    // Transfers still running at shutdown end with an error so that their waiters return. The map
    // is cleared only after the loop, which keeps the iteration valid.
    for (auto& [easy, s] : active) {
        release(s);
        std::unique_lock lock(s->m);
        s->done = true;
        s->error = Error{ErrorKind::Cancelled, "client shut down", {}};
        s->changed(lock);
    }
    active.clear();
}

// Dropping an unfinished Transfer stops it; for a finished or moved-from one this does nothing.
Transfer::~Transfer() { cancel(); }

Transfer& Transfer::operator=(Transfer&& other) noexcept {
    if (this != &other) {
        // The transfer held so far is cancelled first, since nobody could read it after the move.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

// Only asks for the cancel and returns at once; the worker ends the transfer later. The state's
// lock is released before the client's is taken, and no code here holds both, so they cannot
// deadlock against each other.
void Transfer::cancel() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->m);
        if (state_->done) return;
    }
    if (auto client = state_->client.lock()) {
        {
            std::lock_guard lock(client->m);
            client->to_cancel.push_back(state_);
        }
        client->wake();
    }
}

// Replaces any earlier callback. It runs on the worker thread and is not called for changes that
// already happened, so check the state after setting it. A call already under way may still use
// the old one.
void Transfer::on_change(std::function<void()> notify) {
    std::lock_guard lock(state_->m);
    state_->notify = std::move(notify);
}

// Never waits; an empty optional means no answer yet. An error wins over a head that arrived
// earlier, whereas wait_head() returns the head in that case.
std::optional<std::expected<ResponseHead, Error>> Transfer::poll_head() {
    std::lock_guard lock(state_->m);
    if (state_->error) return std::unexpected(*state_->error);
    if (state_->head) return *state_->head;
    return std::nullopt;
}

std::expected<ResponseHead, Error> Transfer::wait_head() {
    std::unique_lock lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->head || state_->done; });
    if (state_->head) return *state_->head;
    // Being done without a head implies an error: finish() fills in a head on success, and a
    // cancel or shutdown sets the error.
    return std::unexpected(*state_->error);
}

// Expects the lock held and releases it when it hands out data. An empty optional means nothing
// yet, an empty string means the end of the body, and an error shows only after the pending bytes
// are taken. max_bytes must be above 0, or the empty piece would read as the end.
std::optional<std::expected<std::string, Error>> Transfer::take_piece(std::unique_lock<std::mutex>& lock,
                                                                      std::size_t max_bytes) {
    if (!state_->pending.empty()) {
        std::string piece;
        if (state_->pending.size() <= max_bytes) {
            piece = std::move(state_->pending);
            state_->pending.clear();
        } else {
            // With 10 bytes pending and a maximum of 4, the first 4 are returned and 6 stay for
            // the next call.
            piece = state_->pending.substr(0, max_bytes);
            state_->pending.erase(0, max_bytes);
        }
        // Read while the lock is still held. Any take resumes a paused transfer; if the backlog is
        // still at the limit, the write callback simply pauses it again.
        bool resume = state_->paused;
        lock.unlock();
        if (resume) {
            if (auto client = state_->client.lock()) {
                {
                    std::lock_guard l(client->m);
                    client->to_resume.push_back(state_);
                }
                client->wake();
            }
        }
        return piece;
    }
    if (!state_->done) return std::nullopt;
    if (state_->error) return std::unexpected(*state_->error);
    return std::string();
}

std::expected<std::string, Error> Transfer::read_piece(std::size_t max_bytes) {
    std::unique_lock lock(state_->m);
    state_->streaming = true;
    state_->cv.wait(lock, [&] { return !state_->pending.empty() || state_->done; });
    // The wait ended with data or with done, so take_piece() has a result and the dereference is
    // valid.
    return *take_piece(lock, max_bytes);
}

std::optional<std::expected<std::string, Error>> Transfer::try_read_piece(std::size_t max_bytes) {
    std::unique_lock lock(state_->m);
    // Set here too, so that a caller who only polls also gets the backlog limit.
    state_->streaming = true;
    return take_piece(lock, max_bytes);
}

// Waits for the whole body, which stays in memory, so max_body_bytes is the only bound on its
// size. After an error the part already received is not returned. The body is moved out, so call
// this once.
std::expected<std::string, Error> Transfer::read_body() {
    std::unique_lock lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->done; });
    if (state_->error) return std::unexpected(*state_->error);
    return std::move(state_->pending);
}

// ---- clients ------------------------------------------------------------------------------------

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The worker must be joined before the multi handle is cleaned up, since it uses that handle until
// it exits and releases the running transfers on its way out. Do not drop the last reference from
// a change callback: that runs on the worker, which cannot join itself.
Client::~Client() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
    }
    impl_->wake();
    if (impl_->worker.joinable()) impl_->worker.join();
    curl_multi_cleanup(impl_->multi);
}

std::expected<std::shared_ptr<Client>, std::string> Client::create(ClientConfig config) {
    global_init();
    auto impl = std::make_shared<Impl>();
    impl->config = std::move(config);
    impl->multi = curl_multi_init();
    if (!impl->multi) return std::unexpected("libcurl could not create a multi handle");
    curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS,
                      impl->config.reuse_connections ? impl->config.max_idle_connections : 0L);
    try {
        // The thread gets a plain pointer, which stays valid because the Client's destructor joins
        // it before letting go of the Impl.
        impl->worker =
            std::thread([raw = impl.get()] { guarded("HTTP client thread", [raw] { raw->run(); }); });
    } catch (const std::exception& e) {
        // No Client exists yet whose destructor would free the multi handle, so it is freed by
        // hand.
        curl_multi_cleanup(impl->multi);
        return std::unexpected(std::string("could not start the client's thread: ") + e.what());
    }
    return std::make_shared<Client>(std::move(impl));
}

const ClientConfig& Client::config() const { return impl_->config; }
std::uint64_t Client::connections_opened() const { return impl_->connections.load(); }

// Checks the request, sets up an easy handle and queues it for the worker without waiting for the
// network. Failures of the transfer itself show up later through the returned Transfer.
std::expected<Transfer, Error> Client::start(Request request) {
    auto invalid = [](std::string text) {
        return std::unexpected(Error{ErrorKind::InvalidRequest, std::move(text), {}});
    };
    if (auto ok = check_url(request.url); !ok) return invalid("builder error: " + ok.error());
    for (const Header& h : request.headers)
        if (auto ok = check_header(h.name, h.value); !ok) return invalid("builder error: " + ok.error());
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), [](char c) {
            return is_tchar(static_cast<unsigned char>(c));
        }))
        return invalid("builder error: invalid HTTP method");

    const ClientConfig& cfg = impl_->config;
    auto s = std::make_shared<Transfer::State>();
    s->client = impl_;
    s->request = std::move(request);
    Request& r = s->request;
    // A fixed body sets the length itself; with a source the caller must have filled in
    // body_length, which is announced to the server.
    if (r.body && !r.body_source) r.body_length = r.body->size();
    const bool has_body = r.body.has_value() || static_cast<bool>(r.body_source);
    s->max_redirects = r.max_redirects.value_or(cfg.max_redirects);

    CURL* e = curl_easy_init();
    if (!e) return std::unexpected(Error{ErrorKind::Other, "libcurl could not create a transfer", {}});
    s->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy string turns proxies off, including those named in environment variables.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->error_buffer);
    // Without this option curl does not follow redirects, and a 3xx response is the final answer.
    if (s->max_redirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, s->max_redirects);
    }
    // A positive value in the request wins over the client's setting, and if both are 0 the option
    // stays unset. The connect time-out follows the same rule.
    auto total = r.total_timeout.count() > 0 ? r.total_timeout : cfg.total_timeout;
    auto connect = r.connect_timeout.count() > 0 ? r.connect_timeout : cfg.connect_timeout;
    if (total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (connect.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    if (r.stall_timeout.count() > 0) {
        // Less than one byte per second over the whole stall time ends the transfer with curl's
        // time-out error, which suits long streams that a total time-out would cut off.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall_timeout.count()));
    }
    if (cfg.reuse_connections) {
        curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(cfg.idle_lifetime.count()));
    } else {
        // Both options are needed: one keeps the transfer from taking a pooled connection, the
        // other closes its own afterwards.
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    if (cfg.tcp_keepalive_idle.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(cfg.tcp_keepalive_idle.count()));
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
    // A raw pointer; the state stays alive through the worker's lists and its active map while
    // curl can call back.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());

    bool has_content_type = false;
    for (const Header& h : r.headers) {
        has_content_type = has_content_type || ascii_iequals(h.name, "Content-Type");
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        s->header_list = curl_slist_append(s->header_list, line.c_str());
    }
    // A name with nothing after the colon removes a header curl would add. This one avoids the
    // wait for a 100 Continue, and the next keeps curl from labelling a body as form data when the
    // caller gave no type.
    s->header_list = curl_slist_append(s->header_list, "Expect:");
    if (!has_content_type) s->header_list = curl_slist_append(s->header_list, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->header_list);

    if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "POST" || has_body) {
        // Any body goes through curl's POST mode, which reads it from the callback; for another
        // method, such as PUT, only the verb is replaced below.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, read_cb);
        curl_easy_setopt(e, CURLOPT_READDATA, s.get());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body_length));
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadBuffer));
        if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (r.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    {
        std::lock_guard lock(impl_->m);
        // From here on the easy handle belongs to the worker, so all options must be set before
        // this push.
        impl_->to_add.push_back(s);
    }
    impl_->wake();
    return Transfer(std::move(s));
}

// Blocks the calling thread until the body is complete, so it must not be called from a change
// callback of the same client, whose worker would then wait for itself. On an early return the
// Transfer's destructor cancels what is left.
std::expected<Response, Error> Client::send(Request request) {
    auto t = start(std::move(request));
    if (!t) return std::unexpected(t.error());
    auto head = t->wait_head();
    if (!head) return std::unexpected(head.error());
    auto body = t->read_body();
    if (!body) return std::unexpected(body.error());
    return Response{std::move(*head), std::move(*body), Clock::now()};
}

// ---- the shared clients -------------------------------------------------------------------------

ClientConfig default_client_config() {
    // The name is the start of the message shared() logs when the client cannot be built, not a
    // label for the client.
    return {.name = "Failed to build HTTP client",
            .total_timeout = 20s,
            .connect_timeout = 5s,
            .reuse_connections = true,
            .tcp_keepalive_idle = 30s};
}
// The same time-outs as the default client, but every request opens its own connection.
ClientConfig cold_client_config() {
    return {.name = "Failed to build cold HTTP client",
            .total_timeout = 20s,
            .connect_timeout = 5s,
            .reuse_connections = false};
}
// Gives up sooner than the default client, after 8 seconds in total and 3 for connecting, and
// keeps its own pool of connections.
ClientConfig hedge_client_config() {
    return {.name = "Failed to build hedge HTTP client",
            .total_timeout = 8s,
            .connect_timeout = 3s,
            .reuse_connections = true,
            .tcp_keepalive_idle = 30s};
}
ClientConfig fresh_hedge_client_config() {
    return {.name = "Failed to build fresh hedge HTTP client",
            .total_timeout = 8s,
            .connect_timeout = 3s,
            .reuse_connections = false};
}

namespace {
// Built once; never destroyed (its worker thread lives as long as the process).
std::shared_ptr<Client> shared(ClientConfig (*config)()) {
    ClientConfig cfg = config();
    // Copied before the configuration is moved into create(), because the failure message needs it
    // afterwards.
    std::string failure = cfg.name;
    auto made = Client::create(std::move(cfg));
    // A missing shared client ends the process, so the accessors below never return null.
    if (!made) {
        log::error("desktop_lib::system::http", "{}: {}", failure, made.error());
        std::fprintf(stderr, "%s: %s\n", failure.c_str(), made.error().c_str());
        std::abort();
    }
    // The heap copy is left allocated on purpose: its reference keeps the count above zero, so the
    // destructor and its join do not run while statics are torn down at exit.
    return *new std::shared_ptr<Client>(std::move(*made));
}
}  // namespace

std::shared_ptr<Client> default_client() {
    // Initialisation of a local static is thread-safe: the first caller builds the client, and
    // others arriving meanwhile wait for it.
    static std::shared_ptr<Client> c = shared(default_client_config);
    return c;
}
std::shared_ptr<Client> cold_client() {
    static std::shared_ptr<Client> c = shared(cold_client_config);
    return c;
}
std::shared_ptr<Client> hedge_client() {
    static std::shared_ptr<Client> c = shared(hedge_client_config);
    return c;
}
std::shared_ptr<Client> fresh_hedge_client() {
    static std::shared_ptr<Client> c = shared(fresh_hedge_client_config);
    return c;
}

}  // namespace qorda::http
