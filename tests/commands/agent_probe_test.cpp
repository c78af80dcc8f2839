// The agent API through qorda-probe and real sockets on 127.0.0.1: the file it writes, the requests
// it refuses (none of which reaches the page), the hand-over to the page and `agent_api_respond`,
// and its bounds on slow and many clients.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_client.hpp"

namespace {

using namespace qorda::testing::agent;

TEST(AgentApi, WritesAPrivateFileWithAFreshTokenAtEveryStart) {
    char pattern[] = "/tmp/qorda-agent-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    const ProbeEnv env{{"HOME", home.string()},
                       {"XDG_DATA_HOME", (home / ".local/share").string()},
                       {"XDG_CONFIG_HOME", (home / ".config").string()}};
    std::string first;
    {
        ProbeSession probe(env);
        AgentFile f = wait_for_agent_file(home);
        first = f.text;
        struct stat st {};
        ASSERT_EQ(::stat(agent_file(home).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The port in the file is the one that answers.
        EXPECT_EQ(round_trip(f.port, "GET\r\n\r\n"),
                  response(400, "Bad Request", R"({"error":"bad request"})"));
        ASSERT_TRUE(probe.finish());
    }
    {
        ProbeSession probe(env);
        AgentFile f = wait_for_agent_file(home, first);  // matches the whole shape: replaced, not appended
        EXPECT_EQ(first.find(f.token), std::string::npos) << "a restart keeps the token";
        struct stat st {};
        ASSERT_EQ(::stat(agent_file(home).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(probe.finish());
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(AgentApi, AFileThatCannotBeWrittenLeavesTheProgramRunningWithoutTheApi) {
    char pattern[] = "/tmp/qorda-agent-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    // The file's name is taken by a folder holding something of the user's: the rename fails.
    const fs::path taken = home / ".local/share/com.qorda.desktop/agent-api.json";
    fs::create_directories(taken);
    std::ofstream(taken / "keep.txt") << "mine";
    {
        ProbeSession probe({{"HOME", home.string()},
                            {"XDG_DATA_HOME", (home / ".local/share").string()},
                            {"XDG_CONFIG_HOME", (home / ".config").string()}},
                           {}, ProbeStderr::Capture);
        EXPECT_EQ(probe.call(respond_line("0000000000000000", 200, R"("{}")")),
                  R"({"err":"no pending agent api request 0000000000000000"})");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (probe.standard_error().find("Failed to start agent API") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(probe.standard_error().find("Failed to start agent API: Failed to write agent-api.json: "),
                  std::string::npos)
            << probe.standard_error();
        EXPECT_EQ(probe.standard_error().find("Agent API listening"), std::string::npos);
        ASSERT_TRUE(probe.finish());
    }
    EXPECT_EQ(read_file(taken / "keep.txt"), "mine");
    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(taken.parent_path()); it != fs::directory_iterator(); ++it)
        entries += it->path().filename().string().starts_with("agent-api.json") ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(AgentApi, RefusesWhatIsNotALocalAgentWithTheTokenAndNothingReachesThePage) {
    ProbeSession probe({}, {}, ProbeStderr::Capture);
    const AgentFile f = wait_for_agent_file(probe);
    ASSERT_NE(f.port, 0);
    std::string wrong = f.token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    std::string upper = f.token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string line = "POST /x HTTP/1.1\r\n";
    const std::string host = host_of(f);
    const std::string ok_auth = bearer(f);
    const std::string unauthorised = response(401, "Unauthorized", R"({"error":"missing or wrong token"})");
    const std::string forbidden = response(403, "Forbidden", R"({"error":"forbidden"})");
    const std::string bad = response(400, "Bad Request", R"({"error":"bad request"})");
    std::string many_headers;
    for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"no token", line + host + "\r\n", unauthorised},
        {"wrong token", line + host + "Authorization: Bearer " + wrong + "\r\n\r\n", unauthorised},
        {"lower-case scheme", line + host + "Authorization: bearer " + f.token + "\r\n\r\n", unauthorised},
        {"two blanks", line + host + "Authorization: Bearer  " + f.token + "\r\n\r\n", unauthorised},
        {"upper-case hex", line + host + "Authorization: Bearer " + upper + "\r\n\r\n", unauthorised},
        {"one character more", line + host + "Authorization: Bearer " + f.token + "0\r\n\r\n", unauthorised},
        {"token in the query only", "GET /x?token=" + f.token + " HTTP/1.1\r\n" + host + "\r\n",
         unauthorised},
        {"right then wrong", line + host + ok_auth + "Authorization: Bearer " + wrong + "\r\n\r\n",
         unauthorised},
        {"wrong token with a 5 MB body",
         line + host + "Authorization: Bearer " + wrong + "\r\nContent-Length: 5000000\r\n\r\n" +
             std::string(5000000, 'x'),
         unauthorised},
        {"another host", line + "Host: evil.example:" + std::to_string(f.port) + "\r\n" + ok_auth + "\r\n",
         forbidden},
        {"our port on another name",
         line + "Host: 127.0.0.2:" + std::to_string(f.port) + "\r\n" + ok_auth + "\r\n", forbidden},
        {"no host", line + ok_auth + "\r\n", forbidden},
        {"an origin", line + host + ok_auth + "Origin: https://evil.example\r\n\r\n", forbidden},
        {"a preflight",
         "OPTIONS /x HTTP/1.1\r\n" + host +
             "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
             "Access-Control-Request-Headers: authorization\r\n\r\n",
         forbidden},
        {"one-word request line", "GET\r\n\r\n", bad},
        {"nothing at all", "", bad},
        {"9 KiB header", line + host + ok_auth + "X-Big: " + std::string(9 * 1024, 'a') + "\r\n\r\n", bad},
        {"101 headers", line + host + ok_auth + many_headers + "\r\n", bad},
        {"body over 1 MiB", line + host + ok_auth + "Content-Length: 1048577\r\n\r\n",
         response(413, "Payload Too Large", R"({"error":"body too large"})")},
        {"body not UTF-8", line + host + ok_auth + "Content-Length: 2\r\n\r\n\xFF\xFE",
         response(400, "Bad Request", R"({"error":"body is not UTF-8"})")},
    };
    for (const Case& c : cases) EXPECT_EQ(round_trip(f.port, c.request), c.answer) << c.what;

    // A request the probe answers reads every line it printed meanwhile: no event among them.
    EXPECT_EQ(probe.call(respond_line("0123456789abcdef", 200, R"("{}")")),
              R"({"err":"no pending agent api request 0123456789abcdef"})");
    EXPECT_TRUE(probe.events().empty()) << probe.events().front();
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(probe.standard_error().find(f.token), std::string::npos) << "the token reached the log";
}

TEST(AgentApi, HandsRequestsToThePageAndWritesItsAnswers) {
    ProbeSession probe({}, {}, ProbeStderr::Capture);
    const AgentFile f = wait_for_agent_file(probe);
    ASSERT_NE(f.port, 0);
    std::size_t seen = 0;

    auto agent = std::async(std::launch::async, [&] {
        return round_trip(f.port, "POST /x?y=1 HTTP/1.1\r\n" + host_of(f) + bearer(f) +
                                      "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
    });
    const std::string id = next_request_id(probe, seen, "POST", "/x?y=1", R"("{\"a\":1}")");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(probe.call(respond_line(id, 201, R"("{}")")), R"({"ok":null})");
    EXPECT_EQ(agent.get(), response(201, "Created", "{}"));
    EXPECT_EQ(probe.call(respond_line(id, 201, R"("{}")")),
              R"({"err":"no pending agent api request )" + id + "\"}");

    // Several at once, answered in the opposite order. Each gets its own answer; the odd ways of
    // writing a request that still pass are among them.
    struct Waiting {
        std::string request, method, path, body_json;
        int status;
        std::string answer_body, expected;
    } waiting[] = {
        {"GET /a HTTP/1.1\r\nhost: LOCALHOST:" + std::to_string(f.port) + "\r\n" + "authorization: Bearer " +
             f.token + "\n\n",  // bare line feeds, names in lower case
         "GET", "/a", "null", 200, R"({"v":"é"})", response(200, "OK", R"({"v":"é"})")},
        {"post /b HTTP/1.0\r\n" + host_of(f) + "Authorization: Bearer nope\r\n" + bearer(f) +
             "Content-Length: +2\r\n\r\n[]",
         "post", "/b", R"("[]")", 418, "", response(418, "Internal Server Error", "")},
        {"DELETE /c?q=%20 HTTP/1.1\r\n" + host_of(f) + bearer(f) + "Content-Length: abc\r\n\r\n", "DELETE",
         "/c?q=%20", "null", 65535, "x", response(65535, "Internal Server Error", "x")},
        {"PUT /d HTTP/1.1\r\n" + host_of(f) + bearer(f) + "Content-Length: 0\r\n\r\n", "PUT", "/d", "null", 0,
         "{}", response(0, "Internal Server Error", "{}")},
    };
    std::vector<std::future<std::string>> agents;
    std::vector<std::string> ids;
    for (const Waiting& w : waiting) {
        // One after the other, so each event belongs to the request just sent.
        agents.push_back(std::async(std::launch::async,
                                    [&f, request = w.request] { return round_trip(f.port, request); }));
        ids.push_back(next_request_id(probe, seen, w.method, w.path, w.body_json));
    }
    for (std::size_t i = std::size(waiting); i-- > 0;) {
        std::string body_json = "\"";
        for (char c : waiting[i].answer_body) body_json += c == '"' ? std::string("\\\"") : std::string(1, c);
        body_json += "\"";
        EXPECT_EQ(probe.call(respond_line(ids[i], waiting[i].status, body_json)), R"({"ok":null})");
        EXPECT_EQ(agents[i].get(), waiting[i].expected) << waiting[i].path;
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    // The page could not be told: 500 with the emission's text, and nothing left waiting.
    EXPECT_EQ(probe.call(R"({"fail_next_emission":"window main is gone"})"), R"({"ok":null})");
    EXPECT_EQ(round_trip(f.port, "GET /e HTTP/1.1\r\n" + host_of(f) + bearer(f) + "\r\n"),
              response(500, "Internal Server Error", R"({"error":"window main is gone"})"));

    // A body cut short ends the connection without an answer, and says so in the log.
    EXPECT_EQ(
        round_trip(f.port, "POST /f HTTP/1.1\r\n" + host_of(f) + bearer(f) + "Content-Length: 10\r\n\r\nabc"),
        "");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (probe.standard_error().find("early eof") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(probe.standard_error().find("Agent API connection error: Failed to read body: early eof"),
              std::string::npos);

    EXPECT_EQ(probe.call(respond_line("0123456789abcdef", 200, R"("{}")")),
              R"({"err":"no pending agent api request 0123456789abcdef"})");
    EXPECT_EQ(probe.events().size(), seen) << "a refused or failed request reached the page";
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(probe.standard_error().find(f.token), std::string::npos) << "the token reached the log";
}

TEST(AgentApi, APageThatDoesNotAnswerInTimeGives504AndALateAnswerFinds) {
    ProbeSession probe(ProbeEnv{{"QORDA_PROBE_AGENT_API_WAIT_MS", "1500"}});
    const AgentFile f = wait_for_agent_file(probe);
    ASSERT_NE(f.port, 0);
    std::size_t seen = 0;
    auto agent = std::async(std::launch::async, [&] {
        return round_trip(f.port, "GET /slow HTTP/1.1\r\n" + host_of(f) + bearer(f) + "\r\n");
    });
    const std::string id = next_request_id(probe, seen, "GET", "/slow", "null");
    EXPECT_EQ(agent.get(), response(504, "Gateway Timeout", R"({"error":"app did not answer"})"));
    EXPECT_EQ(probe.call(respond_line(id, 200, R"("{}")")),
              R"({"err":"no pending agent api request )" + id + "\"}");
    ASSERT_TRUE(probe.finish());
}

TEST(AgentApi, BoundsSilentAndTooManyClients) {
    ProbeSession probe;
    const AgentFile f = wait_for_agent_file(probe);
    ASSERT_NE(f.port, 0);
    const std::string bad = response(400, "Bad Request", R"({"error":"bad request"})");
    // 64 clients that start a head and go quiet hold every slot.
    std::vector<int> quiet;
    for (int i = 0; i < 64; ++i) {
        const int fd = connect_to(f.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "GET / HTTP/1.1\r\n"));
        quiet.push_back(fd);
    }
    // Give the server a moment to take them all, then one more is refused at once.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(round_trip(f.port, "GET / HTTP/1.1\r\n" + host_of(f) + bearer(f) + "\r\n", 5s), bad);
    // After the ten seconds the head may take, each quiet one gets its 400.
    for (int fd : quiet) {
        EXPECT_EQ(read_to_end(fd, 40s), bad);
        ::close(fd);
    }
    // With the slots free again a request is served.
    std::size_t seen = 0;
    auto agent = std::async(std::launch::async, [&] {
        return round_trip(f.port, "GET /again HTTP/1.1\r\n" + host_of(f) + bearer(f) + "\r\n");
    });
    const std::string id = next_request_id(probe, seen, "GET", "/again", "null");
    EXPECT_EQ(probe.call(respond_line(id, 200, R"("{}")")), R"({"ok":null})");
    EXPECT_EQ(agent.get(), response(200, "OK", "{}"));
    ASSERT_TRUE(probe.finish());
}

}  // namespace
