// Signing in: the command bodies and their rows.
//
// Each sign-in binds its loopback listener before the browser is sent off, so a browser that comes
// back at once waits in the listener's queue; the wait then runs on the blocking pool while the
// command's task is suspended. Both commands answer null only after their event has gone out.
// clang-format off
#include <utility>  // first: Boost 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on

#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "records/services.hpp"
#include "system/enterprise_oidc.hpp"
#include "system/google_oauth.hpp"
#include "system/sign_in_callback.hpp"
#include "system/url_opener.hpp"
#include "utils/log.hpp"

namespace qorda::commands {

namespace google = qorda::google_oauth;
namespace oidc = qorda::enterprise_oidc;

boost::asio::awaitable<std::expected<void, std::string>> start_google_sign_in(
    std::shared_ptr<AppHandle> app, std::shared_ptr<google::GoogleOAuthConfig> config) {
    if (!config->client) co_return std::unexpected(std::string(google::kNotConfiguredText));
    const google::GoogleOAuthClient client = *config->client;

    auto verifier = google::generate_random_token(32);
    if (!verifier) co_return std::unexpected(verifier.error());
    const std::string challenge = google::pkce_challenge(*verifier);
    auto state = google::generate_random_token(32);
    if (!state) co_return std::unexpected(state.error());

    auto listener = sign_in::CallbackListener::bind_loopback();
    if (!listener) co_return std::unexpected("Failed to bind OAuth callback listener: " + listener.error());
    auto port = listener->port();
    if (!port) co_return std::unexpected("Unable to read OAuth listener port: " + port.error());
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(*port) + "/callback";
    const google::GoogleEndpoints endpoints = google::google_endpoints();

    auto wait = [listener = std::move(*listener), expected = *state]() mutable {
        return sign_in::await_google_oauth_callback(std::move(listener), std::move(expected));
    };
    const std::string url =
        google::build_google_auth_url(endpoints.auth, client.client_id, redirect_uri, challenge, *state);
    if (auto opened = system::open_url(url); !opened)
        log::error(google::kLogTarget, "Failed to open browser for Google OAuth flow: {}", opened.error());

    auto code = co_await run_blocking(app->runtime(), std::move(wait));
    if (!code) co_return std::unexpected("OAuth listener panicked: " + code.error());
    if (!*code) co_return std::unexpected("OAuth listener failed: " + code->error());

    auto complete = [&client, &endpoints, &redirect_uri, &verifier, code = std::move(**code)] {
        return google::complete_google_sign_in(client, endpoints, code, redirect_uri, *verifier);
    };
    auto result = co_await run_blocking(app->runtime(), std::move(complete));
    if (!result) co_return std::unexpected(result.error());
    if (!*result) co_return std::unexpected(result->error());

    if (auto sent = app->emit("qorda:google-auth", json::serialize_google_auth_result(**result)); !sent)
        co_return std::unexpected(sent.error());
    co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<void, std::string>> start_enterprise_oidc_sign_in(
    std::shared_ptr<AppHandle> app, std::string gateway_url, std::string provider_id) {
    if (auto ok = oidc::check_gateway_url(gateway_url); !ok) co_return std::unexpected(ok.error());
    auto state = google::generate_random_token(32);
    if (!state) co_return std::unexpected(state.error());

    auto listener = sign_in::CallbackListener::bind_loopback();
    if (!listener) co_return std::unexpected("Failed to bind OIDC callback listener: " + listener.error());
    auto port = listener->port();
    if (!port) co_return std::unexpected("Unable to read OIDC listener port: " + port.error());

    auto wait = [listener = std::move(*listener), expected = *state]() mutable {
        return sign_in::await_oidc_callback(std::move(listener), std::move(expected));
    };
    const std::string url = oidc::build_oidc_gateway_url(gateway_url, provider_id, *port, *state);
    if (auto opened = system::open_url(url); !opened)
        log::error(oidc::kLogTarget, "Failed to open browser for enterprise OIDC flow: {}", opened.error());

    auto result = co_await run_blocking(app->runtime(), std::move(wait));
    if (!result) co_return std::unexpected("OIDC listener panicked: " + result.error());
    if (!*result) co_return std::unexpected("OIDC listener failed: " + result->error());

    if (auto sent = app->emit("qorda:enterprise-oidc-auth", json::serialize_oidc_auth_result(**result));
        !sent)
        co_return std::unexpected(sent.error());
    co_return std::expected<void, std::string>{};
}

void add_sign_in_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("start_google_sign_in", start_google_sign_in, app(),
                              state<google::GoogleOAuthConfig>("config")));
    r.push_back(async_command("start_enterprise_oidc_sign_in", start_enterprise_oidc_sign_in, app(),
                              arg<std::string>("gatewayUrl"), arg<std::string>("providerId")));
}

}  // namespace qorda::commands
