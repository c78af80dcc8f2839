// The transcription services' commands: the Groq upload and model list, the JSON relay, the Claude
// request and its token, the installer download. Each body reads its arguments and runs the
// service on the blocking pool.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "records/services.hpp"
#include "system/claude.hpp"
#include "system/groq.hpp"
#include "system/installer.hpp"
#include "system/relay.hpp"

namespace qorda::commands {

// g++ 12 destroys a lambda temporary twice when it is built inside a co_await expression in a
// coroutine; every body names its work first.
namespace {
template <class T>
std::expected<T, std::string> flatten(std::expected<std::expected<T, std::string>, std::string>&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
}
}  // namespace

boost::asio::awaitable<std::expected<GroqTranscriptionTiming, std::string>> groq_stt_with_timing(
    std::shared_ptr<AppHandle> app, std::string api_key, std::string model, std::string audio_base64,
    std::uint32_t sample_rate, std::optional<std::string> prompt, std::optional<std::string> language) {
    groq::TranscriptionArgs args{std::move(api_key), std::move(model),  std::move(audio_base64),
                                 sample_rate,        std::move(prompt), std::move(language)};
    auto work = [args = std::move(args)] { return groq::groq_stt_with_timing(args); };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    co_return flatten(std::move(r));
}

boost::asio::awaitable<std::expected<void, std::string>> hedge_warm_connection(std::shared_ptr<AppHandle> app,
                                                                               std::string url) {
    auto work = [url = std::move(url)] {
        auto done = relay::hedge_warm_connection(url);
        return done ? std::expected<bool, std::string>(true) : std::unexpected(done.error());
    };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    if (!r) co_return std::unexpected(r.error());
    if (!*r) co_return std::unexpected(r->error());
    co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<HttpJsonResponse, std::string>> hedge_post_json(
    std::shared_ptr<AppHandle> app, std::string url, json::Value headers, std::string body,
    std::optional<bool> fresh) {
    // "headers" is an object whose members are all strings, read in the (sorted) order of the call.
    if (!headers.is_object())
        co_return std::unexpected(
            json::invalid_args_text("headers", "hedge_post_json", json::invalid_type_text(headers, "a map")));
    std::vector<http::Header> list;
    for (const json::Member& m : headers.as_object()) {
        if (!m.value.is_string())
            co_return std::unexpected(json::invalid_args_text("headers", "hedge_post_json",
                                                              json::invalid_type_text(m.value, "a string")));
        list.push_back({m.key, m.value.as_string()});
    }
    auto work = [url = std::move(url), list = std::move(list), body = std::move(body), fresh]() mutable {
        return relay::hedge_post_json(url, std::move(list), std::move(body), fresh.value_or(false));
    };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    co_return flatten(std::move(r));
}

boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> fetch_groq_models(
    std::shared_ptr<AppHandle> app, std::string api_key) {
    auto work = [key = std::move(api_key)] { return groq::fetch_groq_models(key); };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    co_return flatten(std::move(r));
}

boost::asio::awaitable<std::expected<std::string, std::string>> claude_oauth_request(
    std::shared_ptr<AppHandle> app, ClaudeOAuthRequestArgs args) {
    auto work = [args = std::move(args)] { return claude::claude_oauth_request(args); };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    co_return flatten(std::move(r));
}

// The token is answered to the main window only: no overlay has a use for it.
std::expected<std::string, std::string> read_claude_oauth_token(std::string window) {
    if (window != "main")
        return std::unexpected("read_claude_oauth_token is only available to the main window");
    return claude::read_claude_oauth_token();
}

boost::asio::awaitable<std::expected<void, std::string>> download_and_open_mac_installer(
    std::shared_ptr<AppHandle> app, std::string url) {
    auto work = [url = std::move(url)] {
        auto done = installer::download_and_open_installer(url);
        return done ? std::expected<bool, std::string>(true) : std::unexpected(done.error());
    };
    auto r = co_await run_blocking(app->runtime(), std::move(work));
    if (!r) co_return std::unexpected(r.error());
    if (!*r) co_return std::unexpected(r->error());
    co_return std::expected<void, std::string>{};
}

void add_transcription_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("groq_stt_with_timing", groq_stt_with_timing, app(), arg<std::string>("apiKey"),
                              arg<std::string>("model"), arg<std::string>("audioBase64"),
                              arg<std::uint32_t>("sampleRate"), arg<std::optional<std::string>>("prompt"),
                              arg<std::optional<std::string>>("language")));
    r.push_back(
        async_command("hedge_warm_connection", hedge_warm_connection, app(), arg<std::string>("url")));
    r.push_back(async_command("hedge_post_json", hedge_post_json, app(), arg<std::string>("url"),
                              arg<json::Value>("headers"), arg<std::string>("body"),
                              arg<std::optional<bool>>("fresh")));
    r.push_back(async_command("fetch_groq_models", fetch_groq_models, app(), arg<std::string>("apiKey")));
    r.push_back(async_command("claude_oauth_request", claude_oauth_request, app(),
                              arg<ClaudeOAuthRequestArgs>("args")));
    r.push_back(sync_command("read_claude_oauth_token", read_claude_oauth_token, window_label()));
    r.push_back(async_command("download_and_open_mac_installer", download_and_open_mac_installer, app(),
                              arg<std::string>("url")));
}

}  // namespace qorda::commands
