// Registry entries of the service exchange records.
#include "records/registry_entries.hpp"
#include "records/services.hpp"

namespace qorda::records::registry_detail {

// Instantiates the four readers of every service record in this translation unit and appends one
// entry for each. The list need not be alphabetical: "EnterpriseSignInResult" stands after
// "GoogleJwks" here, and the sort in the registry puts it in place. A new record needs one line
// here and a RecordInfo its readers can use.
void add_service_records(std::vector<Entry>& out) {
    out.push_back(entry<ClaudeOAuthRequestArgs>("ClaudeOAuthRequestArgs"));
    out.push_back(entry<GoogleIdTokenClaims>("GoogleIdTokenClaims"));
    out.push_back(entry<GoogleJwk>("GoogleJwk"));
    out.push_back(entry<GoogleJwks>("GoogleJwks"));
    out.push_back(entry<EnterpriseSignInResult>("EnterpriseSignInResult"));
    out.push_back(entry<GoogleSignInResult>("GoogleSignInResult"));
    out.push_back(entry<GoogleUserInfo>("GoogleUserInfo"));
    out.push_back(entry<GpuAdapterInfo>("GpuAdapterInfo"));
    out.push_back(entry<GroqTranscriptionTiming>("GroqTranscriptionTiming"));
    out.push_back(entry<HealthResponse>("HealthResponse"));
    out.push_back(entry<HttpJsonResponse>("HttpJsonResponse"));
    out.push_back(entry<ModelEntry>("ModelEntry"));
    out.push_back(entry<ModelsResponse>("ModelsResponse"));
    out.push_back(entry<TokenResponse>("TokenResponse"));
}

}  // namespace qorda::records::registry_detail
