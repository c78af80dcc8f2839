// Source of the injected IPC object; see docs/shell-ipc.md for the contract it implements.
#include "shell/ipc_script.hpp"

#include "json/value.hpp"
#include "json/write.hpp"

namespace qorda::shell {

std::string page_endpoints(std::string_view env_text, std::string* error) {
    if (env_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "{}";
    auto parsed = json::parse(env_text);
    if (!parsed || !parsed->is_object()) {
        if (error) *error = parsed ? "not a JSON object" : parsed.error();
        return "{}";
    }
    // Written anew, so whatever the variable held, the script gets one well-formed object literal.
    std::string out = "{";
    for (const auto& member : parsed->as_object()) {
        if (!member.value.is_string()) continue;
        if (out.size() > 1) out += ',';
        json::append_escaped(out, member.key);
        out += ':';
        json::append_escaped(out, member.value.as_string());
    }
    return out + "}";
}

std::string ipc_script(std::string_view window_label, std::string_view invoke_key,
                       std::string_view endpoints_json) {
    std::string s = R"JS((function () {
  "use strict";
  if (window.__QORDA_IPC__) return;
  var LABEL = )JS";
    s += json::quoted_string(window_label);
    s += ";\n  var KEY = ";
    s += json::quoted_string(invoke_key);
    s += ";\n  var ENDPOINTS = ";
    s += endpoints_json;
    s += R"JS(;
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try { entry.fn(data); } catch (e) { console.error(e); }
  }
  function invoke(cmd, args, options) {
    var headers = { "Qorda-Invoke-Key": KEY };
    var body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      headers["Content-Type"] = "application/octet-stream";
      var extra = (options && options.headers) || {};
      Object.keys(extra).forEach(function (k) { headers[k] = String(extra[k]); });
      body = args;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(args === undefined ? {} : args);
    }
    return fetch("qorda-ipc://localhost/" + encodeURIComponent(cmd), { method: "POST", headers: headers, body: body })
      .then(function (response) {
        return response.text().then(function (text) {
          if (response.status === 200) return text.length ? JSON.parse(text) : null;
          throw text;
        });
      });
  }
  Object.defineProperty(window, "__QORDA_IPC__", {
    value: Object.freeze({
      windowLabel: LABEL,
      platform: "linux",
      family: "unix",
      endpoints: Object.freeze(ENDPOINTS),
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
    return s;
}

}  // namespace qorda::shell
