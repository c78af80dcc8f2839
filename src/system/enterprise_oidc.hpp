// Enterprise OpenID Connect sign-in through a gateway: the gateway's authorisation address the
// browser is sent to, and the check of the gateway address the page names. The gateway runs the
// exchange with the identity provider and sends the browser back to our loopback callback with the
// tokens (sign_in_callback.hpp); this program never calls the gateway itself.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qorda::enterprise_oidc {

inline constexpr std::string_view kLogTarget = "desktop_lib::system::enterprise_oidc";

// `gateway_url` unchanged, "/auth/oidc/authorize?", then provider_id, local_port and state
// form-encoded in this order.
[[nodiscard]] std::string build_oidc_gateway_url(std::string_view gateway_url, std::string_view provider_id,
                                                 std::uint16_t port, std::string_view state);

// Only an absolute http(s) address with a host is sent to the browser; the error is
// "Invalid OIDC gateway URL: " and the reason.
[[nodiscard]] std::expected<void, std::string> check_gateway_url(std::string_view gateway_url);

}  // namespace qorda::enterprise_oidc
