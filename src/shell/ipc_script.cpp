// Source of the injected IPC object; see docs/shell-ipc.md for the contract it implements.
#include "shell/ipc_script.hpp"

#include "json/value.hpp"
#include "json/write.hpp"

#include <algorithm>

namespace qorda::shell {

// Builds the JavaScript that connects a page with the shell: the bridge installed in each window,
// and the short scripts that later hand that bridge large answers. page_endpoints turns outside
// configuration text into an object literal, which ipc_script pastes into the bridge beside the
// window label and the key. answer_piece_script sends array items early, and answer_ahead_script
// or answer_ahead_script_joining then delivers the complete answer under a slot the bridge chose.
// The functions keep no state; the caller tracks what a page was already sent in AnswerPieces.
std::string page_endpoints(std::string_view env_text, std::string* error) {
    // Blank text counts as no setting, so it gives an empty object without touching `error`.
    if (env_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "{}";
    auto parsed = json::parse(env_text);
    if (!parsed || !parsed->is_object()) {
        // A failed parse reports the parser's reason; text that parses to something else, such as
        // an array, gets the fixed wording.
        if (error) *error = parsed ? "not a JSON object" : parsed.error();
        return "{}";
    }
    // Written anew, so whatever the variable held, the script gets one well-formed object literal.
    std::string out = "{";
    for (const auto& member : parsed->as_object()) {
        if (!member.value.is_string()) continue;
        // The text starts as "{" alone, so a length above 1 means a member was already written.
        // Skipped members thus leave no stray comma.
        if (out.size() > 1) out += ',';
        json::append_escaped(out, member.key);
        out += ':';
        json::append_escaped(out, member.value.as_string());
    }
    return out + "}";
}

// Joins two raw literals around three inserted values. A page that already has the bridge keeps
// it, since the script returns early when the object exists.
std::string ipc_script(std::string_view window_label, std::string_view invoke_key,
                       std::string_view endpoints_json) {
    std::string s = R"JS((function () {
  "use strict";
  if (window.__QORDA_IPC__) return;
  var LABEL = )JS";
    // Label and key are written as quoted strings, so a quote or backslash in them cannot end the
    // JavaScript literal.
    s += json::quoted_string(window_label);
    s += ";\n  var KEY = ";
    s += json::quoted_string(invoke_key);
    s += ";\n  var ENDPOINTS = ";
    // Inserted without quotes as an expression, so it must be a complete object text like the one
    // page_endpoints gives; an empty text would leave "var ENDPOINTS = ;", a syntax error that
    // stops the whole script.
    s += endpoints_json;
    // invoke picks the route: a script message when the handler exists, the arguments are not raw
    // bytes and no ahead answer is wanted, otherwise a fetch. On the fetch route status 204 means
    // the answer already lies in aheadAnswers under the slot, 200 carries it as the body, and
    // another status throws the body text. A once callback is removed before it runs, so a nested
    // call cannot run it again.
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
  // A long array that an answer will hold can come before it in pieces, while it grows (the recorder's
  // samples while the user speaks): the shell sends __QORDA_IPC__.piece(stream, index, [...]) in order, and the
  // answer's script then holds __QORDA_IPC__.joined(stream, count, [the rest]) where the array began. Only the
  // latest stream is kept; a piece missing or out of order makes joined throw, and the shell then sends the
  // whole answer as the response's body. Each piece is appended as it comes, so the answer only adds the
  // rest: joining a take's pieces at the stop cost it several milliseconds of copying.
  var pieces = { stream: 0, count: 0, items: [] };
  function append(to, from) {
    for (var i = 0; i < from.length; i++) to.push(from[i]);
  }
  function piece(stream, index, items) {
    if (pieces.stream !== stream) pieces = { stream: stream, count: 0, items: [] };
    if (pieces.items && index === pieces.count) {
      append(pieces.items, items);
      pieces.count++;
    } else {
      pieces.items = null;
    }
    return true;
  }
  function joined(stream, count, rest) {
    var held = pieces;
    pieces = { stream: 0, count: 0, items: [] };
    if (held.stream !== stream || !held.items || held.count !== count) throw "IPC pieces lost";
    append(held.items, rest);
    return held.items;
  }
  function takeAhead(slot) {
    if (!aheadAnswers.has(slot)) throw "IPC answer lost";
    var answer = aheadAnswers.get(slot);
    aheadAnswers.delete(slot);
    return answer;
  }
  // Commands with JSON arguments go as script messages, answered by the message's reply ("1" and the
  // answer's JSON text, or "0" and the error text): a fetch of the IPC scheme costs the page several times
  // the work and takes twice as long to come back. Raw bytes and answers carried ahead keep the scheme.
  var handlers = window.webkit && window.webkit.messageHandlers;
  var messages = handlers && handlers.qordaIpc ? handlers.qordaIpc : null;
  function fromReply(reply) {
    if (typeof reply !== "string" || reply.length === 0) throw "IPC answer lost";
    if (reply.charAt(0) === "1") return JSON.parse(reply.slice(1));
    throw reply.slice(1);
  }
  function invoke(cmd, args, options) {
    var raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    if (messages && !raw && !(options && options.ahead)) {
      return messages.postMessage(KEY + "\n" + cmd + "\n" + JSON.stringify(args === undefined ? {} : args)).then(fromReply);
    }
    var headers = { "Qorda-Invoke-Key": KEY };
    var slot = options && options.ahead ? PAGE + "." + nextSlot++ : null;
    if (slot) headers["Qorda-Answer-Slot"] = slot;
    var body;
    if (raw) {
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
      answerAhead: answerAhead,
      piece: piece,
      joined: joined
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
    return s;
}

namespace {

// Whether the answer may go ahead for this slot at all (see answer_ahead_script).
bool may_go_ahead(std::string_view slot, std::string_view answer) {
    // Short answers stay in the response body; the limit is 65536 bytes, so an answer of 65535
    // does not go ahead.
    if (answer.size() < kAnswerAheadMinBytes) return false;
    // The slot goes into the script: only what the bridge makes of it ("<page>.<n>") is taken.
    const bool plain =
        !slot.empty() && slot.size() <= 64 && std::all_of(slot.begin(), slot.end(), [](char c) {
            // The page part comes from a base-36 number and the rest is a counter, so digits,
            // lower-case letters and a dot suffice: "k3x9.1" passes, "K3x9.1" does not.
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.';
        });
    // A "__proto__" member would name the prototype in a script's object literal, not a member.
    return plain && answer.find("__proto__") == std::string_view::npos;
}

// Writes the answer as head, middle and rest so that the joining form can swap a run in the midst
// of it. The parts are pasted unchanged and must together form one valid expression.
std::string ahead_script(std::string_view slot, std::string_view answer_head, std::string_view middle,
                         std::string_view answer_rest) {
    std::string script = "__QORDA_IPC__.answerAhead({\"slot\":";
    // Reserves once, since answers here are at least 64 KiB. The 32 extra bytes cover the fixed
    // text after the slot and the slot's quotes.
    script.reserve(script.size() + slot.size() + answer_head.size() + middle.size() + answer_rest.size() +
                   32);
    json::append_escaped(script, slot);
    script += ",\"answer\":";
    script += answer_head;
    script += middle;
    script += answer_rest;
    script += "})";
    return script;
}

// Where the first array of a JSON text begins (its "["), outside strings; npos when there is none.
std::size_t first_array(std::string_view json) {
    // In {"a":"[","b":[1]} the bracket at index 6 lies inside a string and is passed over; the
    // result is 13.
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            // Steps over the escaped character, so an escaped quote does not end the string early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> answer_ahead_script(std::string_view slot, std::string_view answer) {
    if (!may_go_ahead(slot, answer)) return std::nullopt;
    return ahead_script(slot, answer, {}, {});
}

// The leading test makes the script do nothing on a page without the bridge. Indexes must start at
// 0 and rise by one, because the page's piece function compares each with its own count and drops
// the stream on a mismatch.
std::string answer_piece_script(std::uint64_t stream, std::size_t index, std::string_view items_json) {
    std::string script = "window.__QORDA_IPC__&&__QORDA_IPC__.piece(";
    // 48 covers two numbers of up to 20 digits, two commas and the closing parenthesis.
    script.reserve(script.size() + items_json.size() + 48);
    script += std::to_string(stream);
    script += ',';
    script += std::to_string(index);
    script += ',';
    script += items_json;
    script += ')';
    return script;
}

// With stream 7, one piece "1,2" and the answer {"samples":[1,2,3,4]}, length limit aside, the
// array's text is replaced by __QORDA_IPC__.joined(7,1,[3,4]).
std::optional<std::string> answer_ahead_script_joining(std::string_view slot, std::string_view answer,
                                                       const AnswerPieces& sent) {
    if (sent.count == 0 || sent.items.empty() || !may_go_ahead(slot, answer)) return std::nullopt;
    const std::size_t open = first_array(answer);
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view after = answer.substr(open + 1);
    // Compares the text itself, so the pieces must have been written exactly as the answer writes
    // the same items.
    if (!after.starts_with(sent.items)) return std::nullopt;
    // If the pieces end in "1,2" and the answer has "1,25", a "5" follows here, and the next test
    // refuses to join in the middle of a number.
    after.remove_prefix(sent.items.size());
    // What the pieces hold must end at an item's end, and the rest of the array be plain items (numbers,
    // null), so the array's end is its first "]".
    if (after.starts_with(','))
        after.remove_prefix(1);
    else if (!after.starts_with(']'))
        return std::nullopt;
    const std::size_t close = after.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = after.substr(0, close);
    // The letters allow null and exponents. A quote, brace or opening bracket is refused, as the
    // "]" found above might then not close this array.
    if (rest.find_first_not_of("0123456789+-.eEnul,") != std::string_view::npos) return std::nullopt;
    std::string middle =
        "__QORDA_IPC__.joined(" + std::to_string(sent.stream) + ',' + std::to_string(sent.count) + ",[";
    middle += rest;
    middle += "])";
    // Leaves out the array's own brackets on both sides, because joined returns the whole array.
    return ahead_script(slot, answer.substr(0, open), middle, after.substr(close + 1));
}

}  // namespace qorda::shell
