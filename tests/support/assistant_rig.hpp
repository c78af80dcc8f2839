// What the whole-program tests of the assistant share: a fake model's streamed chunks, and a program
// set up for assistant mode (an OpenAI-compatible key pointed at the fake, the page's persisted state
// with assistant mode on, the key chosen for the assistant).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "support/whole_program.hpp"

namespace qorda::testing {

// One chunk of an OpenAI-compatible streamed completion.
inline std::string completion_chunk(const nlohmann::json& delta, const nlohmann::json& finish = nullptr) {
    nlohmann::json c = {{"id", "chatcmpl-e2e"},
                        {"object", "chat.completion.chunk"},
                        {"created", 1},
                        {"model", "m"},
                        {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}};
    return "data: " + c.dump() + "\n\n";
}

// Text as WebKit's local storage keeps it: UTF-16LE, written as a blob literal.
inline std::string utf16_blob(const std::string& ascii) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : ascii) {
        out += hex[c >> 4];
        out += hex[c & 15];
        out += "00";
    }
    return out + "'";
}

// Runs `sql` on the SQLite file; a failure is printed with the file's name.
inline bool execute_sql(const std::filesystem::path& file, const std::string& sql) {
    auto db = qorda::db::Connection::open(file, qorda::db::OpenMode::ReadWrite);
    if (!db) return false;
    auto done = db->execute_script(sql);
    if (!done) std::fprintf(stderr, "%s: %s\n", file.c_str(), done.error().message.c_str());
    return done.has_value();
}

// The first run makes the database and the page's storage, and the key is added through the agent
// API. Then, with the program stopped, assistant mode goes on, the key becomes the assistant's and
// `more_sql` runs on the database. The program is left stopped after one start; a failure is
// reported where it happens and the answer is false.
inline bool set_up_assistant(WholeProgram& program, const std::string& model_url,
                             const std::string& more_sql = "") {
    using namespace std::chrono_literals;
    program.start();
    if (!program.wait_ready()) {
        ADD_FAILURE() << "never armed";
        return false;
    }
    const auto created = program.agent_api("POST", "/v1/api-keys",
                                           nlohmann::json({{"provider", "openai-compatible"},
                                                           {"name", "Local model"},
                                                           {"key", "local"},
                                                           {"baseUrl", model_url},
                                                           {"postProcessingModel", "m"}})
                                               .dump());
    if (created.status != 201) {
        ADD_FAILURE() << "the key was not added: " << created.body;
        return false;
    }
    const std::string key_id = nlohmann::json::parse(created.body)["apiKeys"][0]["id"];
    program.stop();

    const std::filesystem::path storage =
        program.data_dir() / "webview" / "localstorage" / "rarova_localhost_0.localstorage";
    if (!std::filesystem::exists(storage)) {
        ADD_FAILURE() << "the page left no local storage at " << storage;
        return false;
    }
    const std::string local =
        R"({"state":{"local":{"assistantModeEnabled":true,"powerModeEnabled":false,"screenContextEnabled":true},"colorTheme":"signal"},"version":0})";
    // The web view's storage process can hold its file a moment after the program has ended.
    if (!eventually(
            [&] {
                return execute_sql(
                    storage, "INSERT OR REPLACE INTO ItemTable (key, value) VALUES ('qorda-local-state', " +
                                 utf16_blob(local) + ");");
            },
            20s)) {
        ADD_FAILURE() << "assistant mode could not be written into the page's storage";
        return false;
    }
    if (!execute_sql(program.data_dir() / "qorda.db",
                     "INSERT INTO user_preferences (user_id, agent_mode, agent_mode_api_key_id) VALUES "
                     "('local-user-id', 'api', '" +
                         key_id +
                         "') ON CONFLICT(user_id) DO UPDATE SET "
                         "agent_mode = 'api', agent_mode_api_key_id = excluded.agent_mode_api_key_id;" +
                         more_sql)) {
        ADD_FAILURE() << "the key could not be made the assistant's";
        return false;
    }
    return true;
}

}  // namespace qorda::testing
