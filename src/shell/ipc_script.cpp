// Source of the injected IPC object; see docs/shell-ipc.md for the contract it implements.
#include "shell/ipc_script.hpp"

#include "json/value.hpp"
#include "json/write.hpp"

#include <algorithm>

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
  // A large answer that the caller asks for ahead ({ahead: true}: the recorder's samples) comes before
  // its response, in one script evaluation: a response body reaches the page in small chunks, one turn
  // of both main loops each. The script is a call whose one argument is JSON, {"slot": ..., "answer":
  // <the answer's JSON text>}: the answer is parsed once, as the script is read, instead of carried as
  // a string and parsed again. The shell sends the response, status 204 and no body, once the
  // evaluation has ended, so the answer is here when the fetch resolves. A click's activation does not
  // reach what such an answer starts (an audio context stays suspended), so only callers that start
  // nothing of the kind ask for it. Slots are unique to this page, so an answer meant for a page that
  // has since been replaced is never taken for another's.
  var PAGE = Math.random().toString(36).slice(2, 10) || "0";
  var nextSlot = 1;
  var aheadAnswers = new Map();
  function answerAhead(envelope) {
    aheadAnswers.set(envelope.slot, envelope.answer);
    return true;
  }
  function takeAhead(slot) {
    if (!aheadAnswers.has(slot)) throw "IPC answer lost";
    var answer = aheadAnswers.get(slot);
    aheadAnswers.delete(slot);
    return answer;
  }
  function invoke(cmd, args, options) {
    var headers = { "Qorda-Invoke-Key": KEY };
    var slot = options && options.ahead ? PAGE + "." + nextSlot++ : null;
    if (slot) headers["Qorda-Answer-Slot"] = slot;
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
        if (response.status === 204) return takeAhead(slot);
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
      runCallback: runCallback,
      answerAhead: answerAhead
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
    return s;
}

std::optional<std::string> answer_ahead_script(std::string_view slot, std::string_view answer) {
    if (answer.size() < kAnswerAheadMinBytes) return std::nullopt;
    // The slot goes into the script: only what the bridge makes of it ("<page>.<n>") is taken.
    const bool plain =
        !slot.empty() && slot.size() <= 64 && std::all_of(slot.begin(), slot.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.';
        });
    if (!plain) return std::nullopt;
    // A "__proto__" member would name the prototype in a script's object literal, not a member.
    if (answer.find("__proto__") != std::string_view::npos) return std::nullopt;
    std::string script = "__QORDA_IPC__.answerAhead({\"slot\":";
    script.reserve(script.size() + slot.size() + answer.size() + 32);
    json::append_escaped(script, slot);
    script += ",\"answer\":";
    script += answer;
    script += "})";
    return script;
}

}  // namespace qorda::shell
