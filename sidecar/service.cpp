// Routing, validation and the transcription sessions (see service.hpp).
#include "service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "json/write.hpp"

namespace qorda::sidecar {
namespace {

using Clock = std::chrono::steady_clock;

// Answers the server's JSON requests and keeps the transcription sessions in memory.
// Service::handle splits the path, checks the method and passes the work to ModelStore or to a
// session method. A session is created, fed with chunks that are resampled into pcm, and finalized
// into a stored result. The service's mutex_ guards the session map, while each session's own
// mutex guards its audio and result, so a long recognition does not block the other sessions.
// Errors are passed as HttpError and turned into a response by error_response.
json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object o;
    for (const auto& [k, v] : members) o.push_back(json::Member{k, v});
    return json::Value(std::move(o));
}

Response ok(const json::Value& v) { return Response{200, json::write(v)}; }

HttpError bad_request(std::string message) { return HttpError{400, "invalid_request", std::move(message)}; }

// Empty segments are dropped, so "/v1//models/tiny/" gives v1, models, tiny. The parts are views
// into the caller's string and must not outlive it.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return parts;
}

// The value of `key` in a query string, undecoded (our values are plain words).
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        // The first match wins. A key without "=" gives an empty view, which differs from nullopt
        // for an absent key: "?validate" is therefore refused by the status route, while no query
        // at all is accepted.
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// English in the forms a page may send; nothing, "auto" and "" leave the choice to us.
bool is_english(std::string_view language) {
    std::string l = lower(language);
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.pop_back();
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.front()))) l.erase(0, 1);
    // " EN-US " has become "en-us" by now and passes; "eng" does not, as a longer form needs the
    // separator after "en".
    return l.empty() || l == "auto" || l == "en" || l == "english" || l.starts_with("en-") ||
           l.starts_with("en_");
}

std::string new_session_id() {
    // The generator is shared by the server's threads and changes with each draw, so it is used
    // under a lock.
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    return fmt::format("sess-{:016x}", rng());
}

// An optional text member: absent and null give nothing; another type is an error.
std::expected<std::optional<std::string>, HttpError> optional_text(const json::Value& body, const char* key) {
    const json::Value* v = body.find(key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(bad_request(fmt::format("\"{}\" must be a string", key)));
    return std::optional<std::string>(v->as_string());
}

}  // namespace

Response error_response(const HttpError& error) {
    return Response{error.status,
                    json::write(object({{"error", object({{"code", json::Value(error.code)},
                                                          {"message", json::Value(error.message)}})}}))};
}

// State of one transcription. create_session sets id, model and ready before the session enters
// the map; after that, add_chunk and finalize touch the session only while holding its mutex.
struct Service::Session {
    std::mutex mutex;
    std::string id;
    std::string model;
    ReadyModel ready;
    Resampler resampler;
    std::uint64_t received = 0;  // input samples at the session's rate
    // Resampled audio for the recogniser. Its length, not that of the input, is held against
    // max_session_samples.
    std::vector<std::int16_t> pcm;
    // Holding a value is what marks the session as finalized: add_chunk then refuses audio and
    // finalize repeats the stored answer.
    std::optional<json::Value> result;
    // Renewed by add_chunk and finalize; create_session uses it to find idle sessions.
    Clock::time_point last_used = Clock::now();
    explicit Session(std::uint32_t rate) : resampler(rate) {}
};

// The members read config_ because the parameter has been moved from. This needs config_ to be
// declared ahead of models_ and recognizers_ in the class, since members are initialised in the
// order of declaration.
Service::Service(ServiceConfig config)
    : config_(std::move(config)),
      models_(config_.models_dir, config_.model_source_dir),
      recognizers_(config_.max_decoders) {}

const std::vector<Device>& Service::devices() {
    // Concurrent first callers wait for one listing, and later calls return the same one. If the
    // listing throws, the flag stays unset and the next call tries again.
    std::call_once(devices_once_, [&] {
        if (config_.list_devices) devices_ = config_.list_devices();
    });
    return devices_;
}

// The returned shared_ptr keeps the session alive for the caller even if another request erases it
// from the map meanwhile.
std::shared_ptr<Service::Session> Service::find_session(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

// Routes by the number of path parts first and by method second, so a known path with the wrong
// method gives 405 and an unknown path falls through to the 404 at the end.
Response Service::handle(const Request& request) {
    const std::string_view target = request.target;
    const auto q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    const auto parts = split_path(path);
    const std::string& method = request.method;
    auto wrong_method = [] {
        return error_response(HttpError{405, "method_not_allowed", "This path does not take that method"});
    };
    // Joins the two outcomes of a std::expected: a value goes through to_json into a 200, an error
    // into its own status.
    auto answer = [](auto&& result, auto&& to_json) {
        return result ? ok(to_json(*result)) : error_response(result.error());
    };
    auto same = [](const json::Value& v) { return v; };

    if (parts.size() == 1 && parts[0] == "health") {
        if (method != "GET") return wrong_method();
        return ok(object({{"status", json::Value("ok")}, {"mode", json::Value(config_.mode)}}));
    }
    if (parts.size() < 2 || parts[0] != "v1")
        return error_response(HttpError{404, "not_found", fmt::format("No such path: {}", path)});

    if (parts.size() == 2 && parts[1] == "devices") {
        if (method != "GET") return wrong_method();
        json::Array list;
        for (const auto& d : devices())
            list.push_back(object({{"id", json::Value(d.id)}, {"name", json::Value(d.name)}}));
        return ok(object({{"devices", json::Value(std::move(list))}}));
    }

    if (parts[1] == "models" && parts.size() >= 3) {
        const std::string_view model = parts[2];
        if (parts.size() == 3) {
            if (method != "DELETE") return wrong_method();
            return answer(models_.remove(model), same);
        }
        if (parts.size() == 4 && parts[3] == "status") {
            if (method != "GET") return wrong_method();
            const auto validate = query_value(query, "validate");
            if (validate && *validate != "true" && *validate != "false")
                return error_response(bad_request("\"validate\" must be true or false"));
            // Validation is the default: without the parameter the files are validated, and
            // "validate=false" turns that off.
            return answer(models_.status(model, !validate || *validate == "true"), same);
        }
        if (parts.size() == 4 && parts[3] == "download") {
            if (method != "POST") return wrong_method();
            return answer(models_.start_download(model), job_to_json);
        }
        if (parts.size() == 5 && parts[3] == "download") {
            if (method != "GET") return wrong_method();
            return answer(models_.job(model, parts[4]), job_to_json);
        }
    }

    if (parts.size() >= 3 && parts[1] == "transcriptions" && parts[2] == "sessions") {
        if (parts.size() == 3) {
            if (method != "POST") return wrong_method();
            return create_session(request.body);
        }
        const std::string id(parts[3]);
        auto session = find_session(id);
        // Checked ahead of the method, so any method on an unknown session gives this 404. Paths
        // of more than five parts match no route and get the general one below.
        if (!session && parts.size() <= 5)
            return error_response(
                HttpError{404, "session_not_found", fmt::format("Unknown session '{}'", id)});
        if (parts.size() == 4) {
            if (method != "DELETE") return wrong_method();
            std::lock_guard lock(mutex_);
            // Removes the map's reference only. A chunk or finalize request already under way
            // holds its own and runs to its end.
            sessions_.erase(id);
            return ok(object({{"sessionId", json::Value(id)}, {"deleted", json::Value(true)}}));
        }
        if (parts.size() == 5 && parts[4] == "chunks") {
            if (method != "POST") return wrong_method();
            return add_chunk(session, request.body);
        }
        if (parts.size() == 5 && parts[4] == "finalize") {
            if (method != "POST") return wrong_method();
            return finalize(session);
        }
    }
    return error_response(HttpError{404, "not_found", fmt::format("No such path: {}", path)});
}

Response Service::create_session(const std::string& body) {
    // The transport applies the audio chunk limit to all bodies, so the limit for JSON is checked
    // here, before parsing.
    if (body.size() > kMaxJsonBytes)
        return error_response(HttpError{413, "payload_too_large", "The request is too large"});
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return error_response(bad_request(parsed ? "The body must be a JSON object"
                                                 : "The body is not JSON: " + parsed.error()));
    const json::Value* model = parsed->find("model");
    if (model == nullptr || !model->is_string())
        return error_response(bad_request("\"model\" must be a string"));
    const json::Value* rate = parsed->find("sampleRate");
    // The kind is tested before as_pos_int reads the number, and a missing member stops the test
    // at once.
    if (rate == nullptr || rate->kind() != json::Kind::PosInt || rate->as_pos_int() < kMinSampleRate ||
        rate->as_pos_int() > kMaxSampleRate)
        return error_response(bad_request(fmt::format(
            "\"sampleRate\" must be a whole number of Hz from {} to {}", kMinSampleRate, kMaxSampleRate)));
    auto language = optional_text(*parsed, "language");
    auto device = optional_text(*parsed, "deviceId");
    auto prompt = optional_text(*parsed, "initialPrompt");
    // The first field with a wrong type, in this order, decides the message.
    for (const auto* field : {&language, &device, &prompt})
        if (!*field) return error_response(field->error());
    if (*language && !is_english(**language))
        return error_response(HttpError{
            400, "unsupported_language",
            fmt::format("Local transcription recognises English only; '{}' is not available", **language)});
    // Recognition runs on the CPU in both builds; a device of the other build's kind is a mistake.
    if (*device) {
        const std::string d = lower(**device);
        // With mode "cpu", the device "CPU:0" is lowered to "cpu:0" and passes, while "cpu0" is
        // refused because the colon is missing.
        if (d != config_.mode && !d.starts_with(config_.mode + ":"))
            return error_response(HttpError{
                400, "unknown_device",
                fmt::format("Device '{}' does not belong to the {} server", **device, config_.mode)});
    }
    // Asked before a session exists, so a model that is not ready takes up no place among the
    // sessions.
    auto ready = models_.ready(model->as_string());
    if (!ready) return error_response(ready.error());

    auto session = std::make_shared<Session>(static_cast<std::uint32_t>(rate->as_pos_int()));
    session->model = model->as_string();
    session->ready = std::move(*ready);
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // Idle sessions are cleared here, when a new one is asked for, and ahead of the count
        // below so that they do not fill it.
        std::erase_if(sessions_, [&](const auto& entry) {
            // A session whose mutex is taken is in use and stays. Waiting for it instead would
            // hold mutex_, and with it all session lookups, for as long as a recognition takes.
            std::unique_lock session_lock(entry.second->mutex, std::try_to_lock);
            return session_lock.owns_lock() && now - entry.second->last_used > config_.session_idle_limit;
        });
        if (sessions_.size() >= config_.max_sessions)
            return error_response(
                HttpError{429, "too_many_sessions", "Too many open transcription sessions"});
        // The id is set before the session is placed in the map, where other requests can find it.
        session->id = new_session_id();
        sessions_.emplace(session->id, session);
    }
    return ok(object({{"sessionId", json::Value(session->id)}}));
}

Response Service::add_chunk(const std::shared_ptr<Session>& session, const std::string& body) {
    // One sample is 4 bytes, so 4096 bytes are 1024 samples and 4098 are refused. An empty body
    // passes: it adds nothing, renews last_used and returns the current count.
    if (body.size() % 4 != 0)
        return error_response(
            HttpError{400, "invalid_audio", "Audio chunks are 32-bit float samples (a multiple of 4 bytes)"});
    // Chunks of one session are handled one at a time, as they share the resampler and append to
    // the same pcm.
    std::lock_guard lock(session->mutex);
    session->last_used = Clock::now();
    // Tested under the lock, so a chunk that waited for a running finalize sees its result.
    if (session->result)
        return error_response(HttpError{409, "session_finalized", "The session has been finalized"});
    const std::vector<float> samples = decode_f32le(body);
    const std::size_t before = session->pcm.size();
    session->resampler.feed(samples, session->pcm);
    if (session->pcm.size() > config_.max_session_samples) {
        // Cuts off what this chunk added: with a limit of 100, 90 samples held and 20 new ones,
        // 110 is too many and the length returns to 90. received is not raised either.
        session->pcm.resize(before);
        return error_response(
            HttpError{413, "session_too_long", "The session holds more audio than one transcription takes"});
    }
    session->received += samples.size();
    return ok(object(
        {{"sessionId", json::Value(session->id)}, {"receivedSamples", json::Value(session->received)}}));
}

Response Service::finalize(const std::shared_ptr<Session>& session) {
    // Held during the whole recognition, so a second finalize waits and then gets the stored
    // result instead of starting another run.
    std::lock_guard lock(session->mutex);
    session->last_used = Clock::now();
    if (!session->result) {
        const auto started = Clock::now();
        // Comes before recognition so that whatever it adds to pcm is heard too.
        session->resampler.finish(session->pcm);
        auto text = recognizers_.recognize(session->ready.files, session->ready.generation, session->pcm);
        if (!text)
            return error_response(HttpError{500, "transcription_failed",
                                            fmt::format("Transcription failed: {}", text.error())});
        // Counts the resampler's finish and the pool call, which includes any wait for a free
        // decoder and the loading of a new one.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        // The audio has served its purpose: from here on, both session methods return before they
        // read pcm.
        session->pcm = {};
        session->result = object({{"text", json::Value(*text)},
                                  {"model", json::Value(session->model)},
                                  {"inferenceDevice", json::Value("cpu")},
                                  {"durationMs", json::Value(static_cast<std::int64_t>(elapsed))}});
    }
    return ok(*session->result);
}

}  // namespace qorda::sidecar
