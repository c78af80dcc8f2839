// The floor of the benches: the least a GTK 3 + WebKitGTK program does to put a web page on screen,
// built the way our shell builds its window (a website data manager under the data and cache
// folders, hardware acceleration off, a web process without GDK's GL check, one small page served
// from memory on a custom scheme), and nothing else: no database, no tray, no overlays, no children
// of its own. Its window is titled like the program's main window so the bench finds both the same
// way. It runs until it is killed.
//
// Its page's script asks for "floor://localhost/ready" as soon as it runs, and the program writes
// "[floor] page ready" to standard error: the least time before a page of ours can do anything.
// Two modes hold our own traffic against what the engine alone takes for it:
//  --poll MS     the page sends two small requests every MS milliseconds and reads their JSON answers,
//                as the main window's permission poll does and carried as the program's bridge carries
//                them (a script message answered by its reply): the whole bench's idle floor;
//  --tick MS     a thread of the program wakes every MS milliseconds and does nothing else: the
//                wake alone of the overlay tick's interval (the whole bench's hidden idle floor);
//  --carry N     the page asks N times, 200 ms apart, for an answer shaped like the recorder's stop
//                answer (3.3 s of 16 kHz samples as a JSON array of floats), parses it, turns it into
//                16-bit PCM and posts that back as a raw body, then sends one small request, and at
//                the end prints the times of the three and exits:
//                the floor of carrying a take's samples through the page, for the release-to-paste
//                bench's stop and save stages. Run it inside scripts/test-env.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSamples = 52600;

struct Options {
    int poll_ms = 0;
    int tick_ms = 0;
    int carry_rounds = 0;
};
Options g_options;

std::string page() {
    std::string script = "fetch('floor://localhost/ready',{method:'POST'});";
    if (g_options.poll_ms > 0) {
        script +=
            "const ask=()=>window.webkit.messageHandlers.floor.postMessage('{}').then(r=>JSON.parse(r));"
            "setInterval(()=>Promise.all([ask(),ask()]),";
        script += std::to_string(g_options.poll_ms) + ");";
    }
    if (g_options.carry_rounds > 0) {
        script += "(async()=>{const times=[];for(let i=0;i<";
        script += std::to_string(g_options.carry_rounds);
        script +=
            ";i++){await new Promise(r=>setTimeout(r,200));const t0=performance.now();"
            "const r=await fetch('floor://localhost/answer',{method:'POST',headers:{'Content-Type':"
            "'application/json'},body:'{}'});const a=await r.json();const t1=performance.now();"
            "const pcm=new Int16Array(a.samples.length);for(let k=0;k<pcm.length;k++)"
            "pcm[k]=Math.round(Math.max(-1,Math.min(1,a.samples[k]))*32767);"
            "await (await fetch('floor://localhost/save',{method:'POST',body:pcm.buffer})).json();"
            "const t2=performance.now();await (await fetch('floor://localhost/check',{method:'POST',"
            "headers:{'Content-Type':'application/json'},body:'{}'})).json();"
            "times.push([t1-t0,t2-t1,performance.now()-t2]);}"
            "fetch('floor://localhost/report',{method:'POST',body:JSON.stringify(times)});})();";
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Rarova</title>"
           "<style>body{margin:0;background:#121212;color:#eee;font:16px sans-serif}</style></head>"
           "<body><p>Floor</p><script>" +
           script + "</script></body></html>";
}

// 3.3 s at 16 kHz (52,600 samples, the release-to-paste bench's take) of a tone with a little noise, written
// as the recorder's answer writes its floats.
std::string stop_answer() {
    std::string out = "{\"samples\":[";
    char number[32];
    unsigned noise = 1;
    for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1103515245u + 12345u;
        const float s = 0.3f * std::sin(static_cast<float>(i) * 0.1727f) +
                        static_cast<float>(noise >> 16 & 0x7fff) / 32767.0f * 0.02f - 0.01f;
        if (i) out += ',';
        out.append(number, std::to_chars(number, number + sizeof number, s).ptr);
    }
    out += "],\"sampleRate\":16000}";
    return out;
}

void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "floor://localhost");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string out;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return out;
    char buffer[65536];
    gsize n = 0;
    while (g_input_stream_read_all(stream, buffer, sizeof buffer, &n, nullptr, nullptr) && n > 0) {
        out.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    g_object_unref(stream);
    return out;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

void report(const std::string& times) {
    std::vector<double> carry, save, small;
    const char* at = times.c_str();
    while ((at = std::strchr(at, '['))) {
        double a = 0, b = 0, c = 0;
        if (std::sscanf(at, "[%lf,%lf,%lf]", &a, &b, &c) == 3) {
            carry.push_back(a);
            save.push_back(b);
            small.push_back(c);
        }
        ++at;
    }
    if (carry.empty()) {
        std::fprintf(stderr, "[floor] no rounds reported\n");
        return;
    }
    std::printf(
        "floor: a %zu-byte stop answer carried into the page and parsed, over %zu rounds: "
        "p50 %.1f ms, p90 %.1f ms, max %.1f ms\n",
        stop_answer().size(), carry.size(), percentile(carry, 0.5), percentile(carry, 0.9),
        percentile(carry, 1.0));
    std::printf(
        "floor: its 16-bit PCM converted and posted back as a raw body (%d bytes): p50 %.1f ms, "
        "p90 %.1f ms, max %.1f ms\n",
        kSamples * 2, percentile(save, 0.5), percentile(save, 0.9), percentile(save, 1.0));
    std::printf("floor: one small request and its JSON answer: p50 %.1f ms, p90 %.1f ms, max %.1f ms\n",
                percentile(small, 0.5), percentile(small, 0.9), percentile(small, 1.0));
    std::fflush(stdout);
}

constexpr const char* kCheckAnswer = R"({"kind":"microphone","state":"authorized","canRequest":false})";

gboolean check_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kCheckAnswer);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void page_scheme_cb(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/ready") {
        std::fprintf(stderr, "[floor] page ready\n");
        answer(request, "{}", "application/json");
    } else if (path == "/check") {
        (void)read_body(request);
        answer(request, kCheckAnswer, "application/json");
    } else if (path == "/answer") {
        static const std::string samples = stop_answer();
        answer(request, samples, "application/json");
    } else if (path == "/save") {
        const std::string pcm = read_body(request);
        answer(request, "{\"bytes\":" + std::to_string(pcm.size()) + "}", "application/json");
    } else if (path == "/report") {
        report(read_body(request));
        answer(request, "{}", "application/json");
        gtk_main_quit();
    } else {
        answer(request, page(), "text/html");
    }
}

std::string folder(const char* variable, const char* fallback_under_home) {
    if (const char* v = g_getenv(variable); v && *v) return v;
    return std::string(g_get_home_dir()) + "/" + fallback_under_home;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // The web process starts as the shell starts its own: without GDK's GL check.
    g_setenv("GDK_GL", "disable", FALSE);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--poll")
            g_options.poll_ms = std::atoi(argv[i + 1]);
        else if (name == "--tick")
            g_options.tick_ms = std::atoi(argv[i + 1]);
        else if (name == "--carry")
            g_options.carry_rounds = std::atoi(argv[i + 1]);
    }
    if (g_options.tick_ms > 0) {
        std::thread([ms = g_options.tick_ms] {
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }).detach();
    }
    const std::string data = folder("XDG_DATA_HOME", ".local/share") + "/qorda-floor/webview";
    const std::string cache = folder("XDG_CACHE_HOME", ".cache") + "/qorda-floor/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_web_context_register_uri_scheme(context, "floor", page_scheme_cb, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Rarova");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 610);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(check_message_cb),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
