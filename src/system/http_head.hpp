// The head of one HTTP/1.1 request read from a loopback socket: the request line and the header
// lines up to the first blank line, within fixed bounds, so a client that sends an endless line or
// an endless head costs a bounded amount of memory. The reader only parses: the caller owns the
// socket, its deadlines and what it answers.
//
// Lines end at a line feed (a carriage return before it is white space like any other; a reader
// may be asked to end them at CR LF only); the head
// ends at a line that is empty after trimming white space, or at the end of the stream. Every line
// must be UTF-8. A header line is split at its first colon, name and value trimmed; a line without
// a colon is no header and is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::http {

struct HeadLimits {
    std::size_t max_line_bytes = 8192;   // one line, its line end included
    std::size_t max_head_bytes = 65536;  // every line of the head, the blank one included
    std::size_t max_headers = 100;       // lines after the request line
};

struct HeaderField {
    std::string name;   // as sent, trimmed
    std::string value;  // trimmed
};

struct RequestHead {
    std::string request_line;        // without its line end
    std::vector<std::string> words;  // the request line split at white space
    std::vector<HeaderField> headers;

    // Method and target are the first two words; a request line with fewer is malformed.
    [[nodiscard]] bool has_method_and_target() const { return words.size() >= 2; }
    [[nodiscard]] std::string_view method() const { return words.empty() ? std::string_view() : words[0]; }
    [[nodiscard]] std::string_view target() const { return words.size() < 2 ? std::string_view() : words[1]; }

    // The first or the last value of a header, the name compared without regard to ASCII case; null
    // when the request has none.
    [[nodiscard]] const std::string* header(std::string_view name) const;
    [[nodiscard]] const std::string* last_header(std::string_view name) const;
    [[nodiscard]] std::size_t header_count(std::string_view name) const;
};

enum class HeadRefusal { LineTooLong, HeadTooLarge, TooManyHeaders, NotUtf8 };

// Where a line ends: at any line feed (the usual reading), or only at CR LF, a lone line feed
// being white space within the line (the sign-in callback's reading of its request line).
enum class LineEnd { LineFeed, CarriageReturnLineFeed };

// "request line or header too long", "request head too large", "too many headers",
// "request head is not UTF-8": for logs, never sent as is.
[[nodiscard]] std::string_view head_refusal_text(HeadRefusal refusal);

class RequestHeadReader {
public:
    enum class State { Reading, Complete, Refused };

    explicit RequestHeadReader(HeadLimits limits = {}, LineEnd line_end = LineEnd::LineFeed)
        : limits_(limits), line_end_(line_end) {}

    // Takes the next bytes of the stream and answers how many of them belong to the head; once the
    // head is complete, the rest is the start of the body. Nothing is taken unless Reading.
    std::size_t feed(std::string_view bytes);
    // The stream has ended: a pending partial line is taken as the last line and the head ends.
    void finish();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const RequestHead& head() const { return head_; }
    [[nodiscard]] RequestHead& head() { return head_; }
    [[nodiscard]] HeadRefusal refusal() const { return refusal_; }
    // Whether the request line has been taken (a refusal then concerns a header line).
    [[nodiscard]] bool request_line_read() const { return have_request_line_; }
    // Bytes of the head taken so far (all of it once Complete).
    [[nodiscard]] std::size_t head_bytes() const { return taken_; }

private:
    void take_line(std::string_view line);
    void refuse(HeadRefusal why);
    [[nodiscard]] std::size_t line_end_in(std::string_view rest) const;

    HeadLimits limits_;
    LineEnd line_end_ = LineEnd::LineFeed;
    State state_ = State::Reading;
    HeadRefusal refusal_ = HeadRefusal::LineTooLong;
    RequestHead head_;
    std::string line_;  // the partial line, its line feed not yet seen
    bool have_request_line_ = false;
    std::size_t lines_after_request_line_ = 0;
    std::size_t taken_ = 0;
};

}  // namespace qorda::http
