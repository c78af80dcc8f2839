// Readers of the service answers and the GPU child's output, all read straight from text.
#include "records/services.hpp"

namespace qorda {

std::expected<HealthResponse, std::string> deserialize_health_response(std::string_view text) {
    return json::read_text<HealthResponse>(text);
}
std::expected<ModelsResponse, std::string> deserialize_models_response(std::string_view text) {
    return json::read_text<ModelsResponse>(text);
}
std::expected<std::vector<GpuAdapterInfo>, std::string> deserialize_gpu_adapter_list(std::string_view text) {
    return json::read_text<std::vector<GpuAdapterInfo>>(text);
}
std::expected<TokenResponse, std::string> deserialize_token_response(std::string_view text) {
    return json::read_text<TokenResponse>(text);
}
std::expected<GoogleJwks, std::string> deserialize_google_jwks(std::string_view text) {
    return json::read_text<GoogleJwks>(text);
}
std::expected<GoogleIdTokenClaims, std::string> deserialize_google_id_token_claims(std::string_view text) {
    return json::read_text<GoogleIdTokenClaims>(text);
}

}  // namespace qorda
