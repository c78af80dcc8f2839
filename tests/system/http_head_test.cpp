// The bounded request-head reader: what it makes of a head, where the head ends, and its bounds.
#include "system/http_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorda::http {
namespace {

using State = RequestHeadReader::State;

// Feeds `bytes` in pieces of `step` bytes and answers the reader and the bytes it did not take.
std::pair<RequestHeadReader, std::string> read_head(const std::string& bytes, std::size_t step,
                                                    bool end = false, HeadLimits limits = {},
                                                    LineEnd line_end = LineEnd::LineFeed) {
    // Both settings are fixed when the reader is made, so a test chooses its bounds and line
    // ending before the first byte is fed.
    RequestHeadReader reader(limits, line_end);
    std::string rest;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        const std::string_view piece = std::string_view(bytes).substr(i, step);
        // `feed` answers how many bytes it took. Once the head is complete it takes fewer than it
        // is given, so whatever it leaves of this piece and of the later ones joins up in `rest`,
        // in order.
        const std::size_t used = reader.feed(piece);
        rest += piece.substr(used);
    }
    // Without this call a head that has no blank line stays in `State::Reading`, which one test
    // below relies on.
    if (end) reader.finish();
    return {std::move(reader), rest};
}

TEST(HttpHead, ReadsTheSameHeadWhateverThePiecesAndLeavesTheBody) {
    const std::string head =
        "POST /x?y=1 HTTP/1.1\r\n"
        "Host:  127.0.0.1:5000 \r\n"
        "authorization: Bearer AbC\r\n"
        "no colon here\r\n"
        "X-Empty:\n"  // a bare line feed ends a line too
        "AUTHORIZATION: Bearer second\r\n"
        "\r\n";
    // Pieces of one byte split each CR from its LF. The last size puts the whole head and ten of
    // the eleven body bytes in one piece, so the reader must stop inside that piece and then take
    // nothing of the final "T".
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, head.size() + 10}) {
        SCOPED_TRACE(step);
        auto [reader, rest] = read_head(head + "{\"a\":1}NEXT", step);
        ASSERT_EQ(reader.state(), State::Complete);
        EXPECT_EQ(rest, "{\"a\":1}NEXT");
        // The count takes in the closing blank line and each line's own ending, but none of the
        // body that came in the same piece.
        EXPECT_EQ(reader.head_bytes(), head.size());
        const RequestHead& h = reader.head();
        EXPECT_EQ(h.request_line, "POST /x?y=1 HTTP/1.1");
        EXPECT_EQ(h.method(), "POST");
        EXPECT_EQ(h.target(), "/x?y=1");
        ASSERT_EQ(h.headers.size(), 4u);  // the colon-less line is no header
        EXPECT_EQ(*h.header("HOST"), "127.0.0.1:5000");
        // Names match whatever their case. Of two headers with the same name, `header` gives the
        // first and `last_header` the last.
        EXPECT_EQ(*h.header("Authorization"), "Bearer AbC");
        EXPECT_EQ(*h.last_header("authorization"), "Bearer second");
        EXPECT_EQ(h.header_count("Authorization"), 2u);
        // A header with an empty value is still present and gives a pointer to an empty string.
        // Only an absent one gives a null pointer, as "Origin" does next.
        EXPECT_EQ(*h.header("x-empty"), "");
        EXPECT_EQ(h.header("Origin"), nullptr);
    }
}

TEST(HttpHead, EndsAtABlankOrWhiteLineOrAtTheEndOfTheStream) {
    {
        // The third line holds just a space and a tab. It ends the head as an empty line would, so
        // "B: 2" is left over and not read as a header.
        auto [reader, rest] = read_head("GET / HTTP/1.1\r\nA: 1\r\n \t \r\nB: 2\r\n\r\n", 3);
        ASSERT_EQ(reader.state(), State::Complete);
        EXPECT_EQ(reader.head().headers.size(), 1u);
        EXPECT_EQ(rest, "B: 2\r\n\r\n");
    }
    {
        // Nothing at all: an empty request line, no words, no error.
        auto [reader, rest] = read_head("", 1, true);
        ASSERT_EQ(reader.state(), State::Complete);
        EXPECT_EQ(reader.head().request_line, "");
        EXPECT_FALSE(reader.head().has_method_and_target());
    }
    {
        // A partial last line before the end counts as read.
        auto [reader, rest] = read_head("GET /a\r\nHost: h", 4, true);
        // "Host: h" has no line ending, so it becomes a header only through `finish`. Two words in
        // the request line are enough for a target.
        ASSERT_EQ(reader.state(), State::Complete);
        EXPECT_EQ(reader.head().target(), "/a");
        EXPECT_EQ(*reader.head().header("host"), "h");
    }
    {
        // Still reading without the blank line and the end.
        auto [reader, rest] = read_head("GET / HTTP/1.1\r\nA: 1\r\n", 5);
        EXPECT_EQ(reader.state(), State::Reading);
    }
}

TEST(HttpHead, SplitsTheRequestLineAtRunsOfWhiteSpace) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"GET", {"GET"}},
        {"  GET \t /p   HTTP/1.1  ", {"GET", "/p", "HTTP/1.1"}},
        {"get\xC2\xA0/p", {"get", "/p"}},  // a no-break space is white space too
        {"", {}},
    };
    for (const Case& c : cases) {
        // The empty case feeds nothing but line endings and must still complete, with no words and
        // no refusal.
        auto [reader, rest] = read_head(c.line + "\r\n\r\n", 64);
        ASSERT_EQ(reader.state(), State::Complete) << c.line;
        EXPECT_EQ(reader.head().words, c.words) << c.line;
    }
}

TEST(HttpHead, ReadAtCrLfOnlyALoneLineFeedStaysInTheLineWhateverThePieces) {
    const std::string head = "GET\n/callback?state=S HTTP/1.1\r\nHost: x\n y\r\n\r\nbody";
    // In pieces of one byte each CR arrives without its LF, and pieces of three split the pair of
    // the closing blank line. The reader must therefore remember a trailing CR from one `feed` to
    // the next.
    for (const std::size_t step : {1u, 2u, 3u, 64u}) {
        auto [reader, rest] = read_head(head, step, false, {}, LineEnd::CarriageReturnLineFeed);
        ASSERT_EQ(reader.state(), State::Complete) << step;
        // The lone line feed doesn't end the line here, but it is still white space and so parts
        // "GET" from the target.
        EXPECT_EQ(reader.head().words, (std::vector<std::string>{"GET", "/callback?state=S", "HTTP/1.1"}));
        ASSERT_EQ(reader.head().headers.size(), 1u);
        EXPECT_EQ(reader.head().headers[0].value, "x\n y");
        EXPECT_EQ(rest, "body") << step;
    }
    // Without a CR LF the whole of it is the request line once the stream ends.
    auto [reader, rest] =
        read_head("POST /callback?code= HTTP/1.1\nHost: x\n\n", 7, true, {}, LineEnd::CarriageReturnLineFeed);
    ASSERT_EQ(reader.state(), State::Complete);
    // The two line feeds at the end make no blank line in this mode. All the text is one request
    // line, whose second word is the target.
    EXPECT_EQ(reader.head().target(), "/callback?code=");
    // The usual reading ends the line at the lone line feed.
    EXPECT_EQ(read_head(head, 64).first.head().words, (std::vector<std::string>{"GET"}));
}

TEST(HttpHead, RefusesWhatPassesItsBounds) {
    const HeadLimits limits;  // 8192-byte lines, 65536-byte heads, 100 headers
    // `n` counts the whole line: three bytes of "X: ", `n - 5` letters and two of CR LF. For 8192
    // that is 8187 letters, so the line bound includes the ending. An `n` below 5 would wrap
    // round.
    auto header_of_line_size = [](std::size_t n) { return "X: " + std::string(n - 5, 'a') + "\r\n"; };
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) many_headers += "H" + std::to_string(i) + ": v\r\n";
    // The loop adds lines of 8000 bytes to these 16 until the size is 64016. One more line in the
    // table makes 72016, past 65536, while each line stays within its own bound.
    std::string big_head = "GET / HTTP/1.1\r\n";
    while (big_head.size() < 65536 - 8000) big_head += header_of_line_size(8000);
    struct Case {
        const char* what;
        std::string bytes;
        State state;
        HeadRefusal refusal;
    } cases[] = {
        {"line of exactly 8192 bytes",
         "GET / HTTP/1.1\r\n" + header_of_line_size(8192) + "\r\n",
         State::Complete,
         {}},
        {"line of 8193 bytes", "GET / HTTP/1.1\r\n" + header_of_line_size(8193) + "\r\n", State::Refused,
         HeadRefusal::LineTooLong},
        {"request line without end", "GET /" + std::string(9000, 'a'), State::Refused,
         HeadRefusal::LineTooLong},
        {"100 headers", many_headers + "\r\n", State::Complete, {}},
        {"101 headers", many_headers + "H: v\r\n\r\n", State::Refused, HeadRefusal::TooManyHeaders},
        {"head over 64 KiB", big_head + header_of_line_size(8000) + "\r\n", State::Refused,
         HeadRefusal::HeadTooLarge},
        {"header not UTF-8", "GET / HTTP/1.1\r\nX: \xFF\xFE\r\n\r\n", State::Refused, HeadRefusal::NotUtf8},
        {"request line not UTF-8", "GET /\xC0\xAF HTTP/1.1\r\n\r\n", State::Refused, HeadRefusal::NotUtf8},
    };
    for (const Case& c : cases) {
        // The larger step hands over each input in one piece, the smaller one spreads the long
        // ones over many calls. The verdict must be the same for both.
        for (std::size_t step : {std::size_t{1000}, std::size_t{1} << 20}) {
            auto [reader, rest] = read_head(c.bytes, step, false, limits);
            EXPECT_EQ(reader.state(), c.state) << c.what << " in pieces of " << step;
            if (c.state == State::Refused) {
                EXPECT_EQ(reader.refusal(), c.refusal) << c.what;
                // The count stays within the bound even when all 72018 bytes of the largest case
                // arrive in a single call.
                EXPECT_LE(reader.head_bytes(), limits.max_head_bytes) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace qorda::http
