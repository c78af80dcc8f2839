// The enterprise gateway's address.
#include "system/enterprise_oidc.hpp"

#include "system/http_client.hpp"
#include "system/sign_in_callback.hpp"

namespace qorda::enterprise_oidc {

std::string build_oidc_gateway_url(std::string_view gateway_url, std::string_view provider_id,
                                   std::uint16_t port, std::string_view state) {
    const std::string port_text = std::to_string(port);
    return std::string(gateway_url) + "/auth/oidc/authorize?" +
           sign_in::form_urlencode(
               {{"provider_id", provider_id}, {"local_port", port_text}, {"state", state}});
}

std::expected<void, std::string> check_gateway_url(std::string_view gateway_url) {
    // The opener would hand any other scheme (file:, a desktop file, a custom handler) to whatever
    // the desktop runs for it.
    if (auto ok = http::check_url(gateway_url); !ok)
        return std::unexpected("Invalid OIDC gateway URL: " + ok.error());
    return {};
}

}  // namespace qorda::enterprise_oidc
