/*
 * Turns a list of usage events into a checked JSON report and posts it. checked_body copies only
 * known keys into a new object and refuses the whole report at the first value outside the rules.
 * post sends a finished body without looking inside it, so run checked_body first.
 */
#include "velmora/usage.hpp"

#include <set>

#include "http.hpp"
#include "velmora/updater.hpp"

#ifndef VELMORA_ANALYTICS_ENDPOINT
#define VELMORA_ANALYTICS_ENDPOINT ""
#endif

namespace velmora::usage {

using ostrel::unexpected;

namespace {

const std::set<std::string>& known_events() {
    static const std::set<std::string> names = {
        "session_started", "profile_updated", "simulation_run", "file_opened",     "file_open_failed",
        "file_saved",      "document_created", "example_opened", "command_executed",
    };
    return names;
}

// A name, a version, a code, a time stamp or a locale: letters, digits and
// _ . : - only, never longer than MAX_TOKEN. Paths (a "/"), file names with
// blanks and any sentence fall outside.
bool token(const std::string& s) {
    if (s.size() > MAX_TOKEN) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == ':' || c == '-'))
            return false;
    return true;
}

// Allows one level only: {"count": 3, "ok": true} passes, while a nested list or object, a 65th
// property or the text "a/b" is refused. A null stands for no properties.
bool flat(const Json& props) {
    if (props.is_null()) return true;
    if (!props.is_object() || props.size() > 64) return false;
    for (auto& [k, v] : props.items())
        if (!token(k) || !(v.is_null() || v.is_boolean() || v.is_number() || (v.is_string() && token(v.get<std::string>()))))
            return false;
    return true;
}

}  // namespace

std::string build_endpoint() { return VELMORA_ANALYTICS_ENDPOINT; }

ostrel::Expected<std::string, std::string> checked_body(const Json& args) {
    // find gives end() when args is not an object, so that case ends in the first refusal below.
    auto batch = args.find("batch");
    auto client = args.find("client");
    if (batch == args.end() || !batch->is_array() || batch->empty() || batch->size() > MAX_EVENTS)
        return unexpected("a usage report is a list of 1 to " + std::to_string(MAX_EVENTS) + " events");
    if (client == args.end() || !client->is_string() || !token(client->get<std::string>()))
        return unexpected(std::string("a usage report names its anonymous client id"));
    Json out = {{"protocol", 1}, {"client", *client}, {"batch", Json::array()}};
    for (const Json& e : *batch) {
        if (!e.is_object()) return unexpected(std::string("a usage event is an object"));
        // A missing name becomes an empty string, which known_events does not hold, so the event
        // is refused.
        const std::string name = e.value("event", std::string());
        if (!known_events().count(name)) return unexpected("\"" + name.substr(0, MAX_TOKEN) + "\" is not a usage event");
        Json ev = {{"event", name}};
        for (const char* key : {"time", "properties", "set", "set_once"}) {
            auto it = e.find(key);
            if (it == e.end()) continue;
            // time must be a string that passes token; the other three keys go through flat.
            if (std::string(key) == "time" ? !(it->is_string() && token(it->get<std::string>())) : !flat(*it))
                return unexpected("the usage event " + name + " holds more than names, numbers and flags");
            ev[key] = *it;
        }
        out["batch"].push_back(std::move(ev));
    }
    std::string body = out.dump();
    // Measured on the very text that post sends, after all the fields are in.
    if (body.size() > MAX_BYTES) return unexpected(std::string("a usage report is larger than 64 KiB"));
    return body;
}

ostrel::Expected<void, std::string> post(const std::string& endpoint, const std::string& body) {
    if (endpoint.empty()) return unexpected(std::string("this build of Velmora sends no usage reports"));
    // Checked before the request is made, so no report goes over plain HTTP to another machine.
    if (!updater::allowed_url(endpoint)) return unexpected("the usage report address " + endpoint + " is not HTTPS");
    http::Request req("POST", endpoint, &body);
    return req.send(endpoint, "the usage report", true);
}

}  // namespace velmora::usage
