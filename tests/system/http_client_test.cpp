// The HTTP client module against a local scripted server: what goes on the wire, connection reuse
// and its absence, time-outs, caps, cancellation, streamed bodies and the refusals made before
// anything is sent.
#include "system/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/fake_http.hpp"

namespace qorda::http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHttp;

std::shared_ptr<Client> make(ClientConfig cfg = {}) {
    auto c = Client::create(std::move(cfg));
    EXPECT_TRUE(c.has_value());
    return *c;
}

TEST(HttpClient, SendsOnlyTheListedHeadersInOrderWithAnExactLength) {
    FakeHttp server({{"/echo", {{{"status", 201}, {"body", "made"}, {"headers", {{"X-Answer", "yes"}}}}}}});
    auto client = make(default_client_config());
    std::string body(200'000, 'b');
    auto r = client->send({.method = "POST",
                           .url = server.url("/echo"),
                           .headers = {{"X-First", "1"}, {"Authorization", "Bearer k"}, {"X-Empty", ""}},
                           .body = body});
    ASSERT_TRUE(r.has_value()) << r.error().describe();
    EXPECT_EQ(r->status(), 201);
    EXPECT_EQ(r->body, "made");
    ASSERT_NE(r->head.header("x-answer"), nullptr);
    EXPECT_EQ(*r->head.header("x-answer"), "yes");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, body);
    std::vector<std::string> names;
    for (auto& [k, v] : seen[0].headers) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "X-First", "Authorization", "X-Empty",
                                               "Content-Length"}));
    EXPECT_EQ(*seen[0].header("Accept"), "*/*");
    EXPECT_EQ(*seen[0].header("Content-Length"), "200000");
    EXPECT_EQ(*seen[0].header("X-Empty"), "");
}

TEST(HttpClient, RefusesBadHeadersAndUrlsBeforeSending) {
    FakeHttp server({{"*", {{{"status", 200}}}}});
    auto client = make();
    struct Case {
        std::string url;
        Header header;
    };
    const Case cases[] = {
        {server.url("/"), {"X-Bad", "a\r\nInjected: 1"}},
        {server.url("/"), {"X-Bad", "a\nb"}},
        {server.url("/"), {"X-Bad", std::string("a\0b", 3)}},
        {server.url("/"), {"Bad Name", "v"}},
        {server.url("/"), {"Bad:Name", "v"}},
        {server.url("/"), {"", "v"}},
        {"file:///etc/passwd", {"X-Ok", "v"}},
        {"ftp://127.0.0.1/x", {"X-Ok", "v"}},
        {"not a url", {"X-Ok", "v"}},
        {"http:///nohost", {"X-Ok", "v"}},
    };
    for (const Case& c : cases) {
        auto r = client->send({.method = "POST", .url = c.url, .headers = {c.header}, .body = "x"});
        ASSERT_FALSE(r.has_value()) << c.url << " " << c.header.name;
        EXPECT_EQ(r.error().kind, ErrorKind::InvalidRequest) << r.error().describe();
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(check_header("Authorization", "Bearer abc-._~+/=").has_value());
}

TEST(HttpClient, PooledClientsReuseOneConnectionAndFreshOnesNever) {
    FakeHttp server({{"*", {{{"status", 200}, {"body", "ok"}}}}});
    auto pooled = make(hedge_client_config());
    auto fresh = make(fresh_hedge_client_config());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(pooled->send({.method = "GET", .url = server.url("/p")}).has_value());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(fresh->send({.method = "GET", .url = server.url("/f")}).has_value());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].conn, seen[1].conn);
    EXPECT_NE(seen[2].conn, seen[3].conn);
    EXPECT_NE(seen[1].conn, seen[2].conn);
    EXPECT_EQ(pooled->connections_opened(), 1u);
    EXPECT_EQ(fresh->connections_opened(), 2u);
}

TEST(HttpClient, IgnoresTheProxyVariables) {
    FakeHttp server({{"*", {{{"status", 200}, {"body", "direct"}}}}});
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    auto r = make(cold_client_config())->send({.method = "GET", .url = server.url("/")});
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    ASSERT_TRUE(r.has_value()) << r.error().describe();
    EXPECT_EQ(r->body, "direct");
}

TEST(HttpClient, FailuresCarryTheirKind) {
    FakeHttp server(
        {{"/stall", {{{"stall", true}}}},
         {"/drop", {{{"drop", true}}}},
         {"/big", {{{"body", std::string(5000, 'z')}}}},
         {"/big-unannounced", {{{"pieces", {{0, std::string(3000, 'a')}, {50, std::string(3000, 'b')}}}}}}});
    auto client = make({.total_timeout = 1500ms, .connect_timeout = 1000ms});
    auto stalled = client->send({.method = "GET", .url = server.url("/stall")});
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().kind, ErrorKind::Timeout) << stalled.error().describe();
    EXPECT_NE(stalled.error().describe().find("timed out"), std::string::npos) << stalled.error().describe();

    auto dropped = client->send({.method = "GET", .url = server.url("/drop")});
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error().kind, ErrorKind::Other) << dropped.error().describe();

    for (const char* path : {"/big", "/big-unannounced"}) {
        auto big = client->send({.method = "GET", .url = server.url(path), .max_body_bytes = 4096});
        ASSERT_FALSE(big.has_value()) << path;
        EXPECT_EQ(big.error().kind, ErrorKind::TooLarge) << big.error().describe();
    }

    const int closed_port = server.port();
    server.stop();
    auto refused =
        client->send({.method = "GET", .url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_connect()) << refused.error().describe();
}

TEST(HttpClient, StreamsTheBodyInPiecesAndCancelsWhenDropped) {
    FakeHttp server({{"/slow", {{{"pieces", {{0, "one,"}, {300, "two,"}, {300, "three"}}}}}},
                     {"/never", {{{"stall_after_head", true}, {"announce_length", 100}}}}});
    auto client = make({.total_timeout = 30s});
    auto t = client->start({.method = "GET", .url = server.url("/slow")});
    ASSERT_TRUE(t.has_value());
    auto head = t->wait_head();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    std::string all;
    int pieces = 0;
    for (;;) {
        auto p = t->read_piece();
        ASSERT_TRUE(p.has_value()) << p.error().describe();
        if (p->empty()) break;
        all += *p;
        ++pieces;
    }
    EXPECT_EQ(all, "one,two,three");
    EXPECT_GE(pieces, 2);

    auto stuck = client->start({.method = "GET", .url = server.url("/never")});
    ASSERT_TRUE(stuck.has_value());
    ASSERT_TRUE(stuck->wait_head().has_value());
    stuck->cancel();
    auto rest = stuck->read_body();
    ASSERT_FALSE(rest.has_value());
    EXPECT_EQ(rest.error().kind, ErrorKind::Cancelled);
}

TEST(HttpClient, HeadRequestsAndEmptyAnswersComplete) {
    FakeHttp server({{"/h", {{{"status", 405}}}}, {"/n", {{{"status", 204}}}}});
    auto client = make(default_client_config());
    auto head = client->send({.method = "HEAD", .url = server.url("/h")});
    ASSERT_TRUE(head.has_value()) << head.error().describe();
    EXPECT_EQ(head->status(), 405);
    auto none = client->send({.method = "POST", .url = server.url("/n"), .body = ""});
    ASSERT_TRUE(none.has_value()) << none.error().describe();
    EXPECT_EQ(none->status(), 204);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(*seen[1].header("Content-Length"), "0");
    EXPECT_EQ(seen[1].header("Content-Type"), nullptr);
}

TEST(HttpClient, TextsOfStatusesAndBodies) {
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
    const std::string ct_latin = "text/plain; charset=ISO-8859-1",
                      ct_utf8 = "application/json; charset=\"utf-8\"";
    struct Case {
        std::string body;
        const std::string* content_type;
        std::string text;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", nullptr, "caf\xC3\xA9"},
        {"bad \xFF\xC3", nullptr, "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xE9", &ct_latin, "caf\xC3\xA9"},
        {"\xED\xA0\x80", &ct_utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text);
}

}  // namespace
}  // namespace qorda::http
