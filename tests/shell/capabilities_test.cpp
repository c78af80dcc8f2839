// The resolved capability tables: which window may call which plugin command, and the scopes.
#include "shell/capabilities.hpp"

#include <gtest/gtest.h>

using namespace qorda::shell;

namespace {

// A grant needs the exact key and the exact, case-sensitive label: Main and other are refused even
// plugin:app|version. The main window's grants are no superset of the overlays': pill-overlay may
// call plugin:window|set_size and main may not.
TEST(Capabilities, GrantsFollowTheWindowLabel) {
    struct Case {
        const char* key;
        const char* label;
        bool allowed;
    } cases[] = {
        {"plugin:app|version", "main", true},
        {"plugin:app|version", "pill-overlay", true},
        {"plugin:event|listen", "toast-overlay", true},
        {"plugin:log|log", "pill-overlay", true},
        {"plugin:http|fetch", "main", true},
        {"plugin:http|fetch", "pill-overlay", false},
        {"plugin:window|set_size", "pill-overlay", true},
        {"plugin:window|show", "pill-overlay", true},
        {"plugin:window|set_size", "main", false},
        {"plugin:window|show", "main", false},
        {"plugin:window|close", "main", false},
        {"plugin:window|create", "main", false},
        {"plugin:process|restart", "main", true},
        {"plugin:process|restart", "toast-overlay", false},
        {"plugin:autostart|enable", "main", true},
        {"plugin:updater|check", "main", true},
        {"plugin:opener|open_path", "main", true},
        {"plugin:sql|execute", "main", false},
        {"plugin:shell|execute", "main", false},
        {"plugin:os|platform", "main", false},
        {"plugin:app|version", "other", false},
        {"plugin:app|version", "Main", false},
        {"plugin:app", "main", false},
        {"app|version", "main", false},
    };
    for (const Case& c : cases) {
        auto r = check_plugin_command(c.key, c.label, true);
        EXPECT_EQ(r.has_value(), c.allowed) << c.key << " from " << c.label;
        if (!r) {
            // The whole text is compared because a page receives it: the HTTP plugin's test
            // expects this same message when pill-overlay tries a fetch.
            EXPECT_EQ(r.error(), std::string("Command ") + c.key + " not allowed by ACL");
        }
    }
    // The table above grants this key to this label; the third argument alone turns the answer
    // into a refusal.
    EXPECT_FALSE(check_plugin_command("plugin:app|version", "main", false));
}

TEST(Capabilities, ScopesBoundUrlsAndPaths) {
    auto http = check_plugin_command("plugin:http|fetch", "main", true);
    // The checks below dereference the grant, which carries the command's scopes, so a refusal has
    // to stop the test here.
    ASSERT_TRUE(http);
    for (const char* url :
         {"http://localhost:8000", "http://localhost:8000/v1/audio", "https://api.groq.com/openai/v1",
          "http://127.0.0.1", "http://10.0.0.5:11434/api"})
        EXPECT_TRUE(url_in_scope(*http, url)) << url;
    // Plain http to a named remote host without a port is refused, while the address with port
    // 11434 passes above.
    for (const char* url : {"file:///etc/passwd", "ftp://localhost/", "http://example.com/"})
        EXPECT_FALSE(url_in_scope(*http, url)) << url;
    // The HTTP plugin matches part by part: a port is a port, not a colon anywhere in the URL.
    for (const char* url : {"http://localhost:8000", "http://localhost:8000/v1/audio",
                            "https://api.groq.com/openai/v1", "HTTPS://api.groq.com", "http://127.0.0.1",
                            "http://127.0.0.1/", "http://localhost/x?y=1", "http://10.0.0.5:11434/api"})
        EXPECT_TRUE(http_url_in_scope(*http, url)) << url;
    for (const char* url :
         {"file:///etc/passwd", "ftp://localhost/", "http://example.com/", "http://example.com/a:b",
          "http://example.com/?t=1:2", "http:///", "localhost:8000", "data:text/plain,x"})
        EXPECT_FALSE(http_url_in_scope(*http, url)) << url;

    // Scopes belong to the command, not to the window: main may open a plain http URL without a
    // port here, though its fetch scope refuses one above.
    auto opener = check_plugin_command("plugin:opener|open_url", "main", true);
    ASSERT_TRUE(opener);
    for (const char* url : {"https://example.com/x", "mailto:a@b.c", "tel:123", "http://x"})
        EXPECT_TRUE(url_in_scope(*opener, url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "rarova://localhost/"})
        EXPECT_FALSE(url_in_scope(*opener, url)) << url;

    auto open_path = check_plugin_command("plugin:opener|open_path", "main", true);
    ASSERT_TRUE(open_path);
    const std::filesystem::path logs = "/data/com.qorda.desktop/logs";
    EXPECT_TRUE(path_in_scope(*open_path, logs, logs));
    EXPECT_TRUE(path_in_scope(*open_path, logs / "qorda.log", logs));
    EXPECT_TRUE(path_in_scope(*open_path, logs / "a" / "b.log", logs));
    // The / operator keeps the "..", so this path still begins with the text of logs. Only
    // resolving it first, to /data/com.qorda.desktop/qorda.db, shows that it lies outside.
    EXPECT_FALSE(path_in_scope(*open_path, logs / ".." / "qorda.db", logs));
    // logs2 begins with the letters of logs, so the comparison has to go by whole path components,
    // not by a text prefix.
    EXPECT_FALSE(path_in_scope(*open_path, "/data/com.qorda.desktop/logs2/x", logs));
    EXPECT_FALSE(path_in_scope(*open_path, "/etc/passwd", logs));
    EXPECT_FALSE(path_in_scope(*opener, logs / "qorda.log", logs));  // open_url carries no path scope
}

}  // namespace
