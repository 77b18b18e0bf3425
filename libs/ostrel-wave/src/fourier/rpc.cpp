/*
 * Answers the waveform commands of a JSON interface: window lists and coefficients, FFT views, and
 * digital traces read from a results store. call picks the handler by method name, and the
 * handlers read their fields through member and the shared readers window and floats, returning
 * either JSON or an RpcError with a text. request_keys describes the same fields by method, so it
 * has to change together with the handlers. Samples that are not finite leave as null, and array
 * elements that are not numbers come in as NaN.
 */
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_wave/rpc.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <optional>

#include "../text_util.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_wave::rpc {

namespace {

// The bound is 67108864 points, tested before fft_view allocates anything of that length.
constexpr std::uint64_t kMaxFftPoints = std::uint64_t{1} << 26;

ostrel::Unexpected<RpcError> fail(std::string text) { return ostrel::unexpected(RpcError{std::move(text)}); }

// A missing key and a request that is no object both give a shared null, so callers need only test
// the type. Otherwise the reference points into request and is valid only as long as that is.
const Json& member(const Json& request, std::string_view key) {
    static const Json null_value;
    if (!request.is_object()) return null_value;
    auto it = request.find(key);
    return it == request.end() ? null_value : *it;
}

// A JSON number written without fraction, exponent or minus sign.
std::optional<std::uint64_t> non_negative_integer(const Json& v) {
    // Tested first so that values above the signed 64-bit range are not read through the signed
    // type.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// JSON has no spelling for NaN or infinity, so null takes their place and the array keeps its
// length.
Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json numbers(const std::vector<double>& xs) {
    Json a = Json::array();
    for (double x : xs) a.push_back(number(x));
    return a;
}

Json windows_json() {
    Json out = Json::array();
    for (const fft::WindowInfo& info : fft::windows()) {
        Json w = Json::object();
        w["id"] = std::string(info.id);
        w["param"] = info.default_param ? Json(*info.default_param) : Json(nullptr);
        out.push_back(std::move(w));
    }
    return out;
}

Result<Json> window_json(const Json& request) {
    auto w = window(request);
    if (!w) return ostrel::unexpected(std::move(w).error());
    // A missing or malformed count falls back to 256 and one out of range is clamped, so 1 becomes
    // 2 and 100000 becomes 65536; fft_json refuses such counts instead.
    std::uint64_t n = non_negative_integer(member(request, "n")).value_or(256);
    n = std::clamp<std::uint64_t>(n, 2, 65536);
    return numbers(w->coefficients(static_cast<std::size_t>(n)));
}

Result<Json> fft_json(const Json& request) {
    auto x = floats(request, "x");
    if (!x) return ostrel::unexpected(std::move(x).error());
    auto y = floats(request, "y");
    if (!y) return ostrel::unexpected(std::move(y).error());
    // fft_view would cut both to the shorter length, so a mismatch has to be reported here.
    if (x->size() != y->size()) return fail("x and y differ in length");
    const Json& t0 = member(request, "t0");
    if (!t0.is_number()) return fail("`t0` is required");
    const Json& t1 = member(request, "t1");
    if (!t1.is_number()) return fail("`t1` is required");
    auto n = non_negative_integer(member(request, "n"));
    if (!n) return fail("`n` is required");
    auto w = window(request);
    if (!w) return ostrel::unexpected(std::move(w).error());
    // No upper limit is needed at this point, as fft_view bounds the number of passes itself.
    const std::uint64_t smooth = non_negative_integer(member(request, "smooth")).value_or(0);
    const Json& remove_dc = member(request, "removeDc");
    if (*n < 2 || *n > kMaxFftPoints) return fail("number of points " + std::to_string(*n) + " is out of range");
    fft::FftOptions opts;
    opts.window = *w;
    opts.t0 = t0.get<double>();
    opts.t1 = t1.get<double>();
    // Also catches NaN bounds. fft_view would answer this range with an empty view, while here the
    // caller gets a reason.
    if (!(opts.t0 < opts.t1)) return fail("the time range is empty");
    opts.n = static_cast<std::size_t>(*n);
    opts.smooth = static_cast<std::size_t>(smooth);
    // The mean is removed unless the request holds a boolean false; a number such as 0 counts as
    // absent.
    opts.remove_dc = remove_dc.is_boolean() ? remove_dc.get<bool>() : true;
    fft::FftView view = fft::fft_view(*x, *y, opts);
    Json out = Json::object();
    out["freq"] = numbers(view.freq);
    out["re"] = numbers(view.re);
    out["im"] = numbers(view.im);
    return out;
}

Json plane(std::uint64_t word, bool as_text) { return as_text ? Json(std::to_string(word)) : Json(word); }

Json trace_json(const DigitalTrace& d) {
    // Readers that keep JSON numbers as doubles are exact only up to 2 to the power 53, so words
    // of 53 bits and more go out as decimal text. The choice is made per trace from its width, so
    // one trace never mixes both forms.
    const bool wide = d.width >= 53;
    // The three arrays run in parallel: element i of each belongs to the same change.
    Json t = Json::array(), a = Json::array(), b = Json::array();
    for (const auto& [time, word] : d.changes) {
        t.push_back(number(time));
        a.push_back(plane(word.aval, wide));
        b.push_back(plane(word.bval, wide));
    }
    Json out = Json::object();
    out["name"] = d.name;
    out["width"] = d.width;
    out["bits"] = d.bits;
    out["t"] = std::move(t);
    out["a"] = std::move(a);
    out["b"] = std::move(b);
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The results store that holds the digital traces for a file the viewer
// shows, if there is one.
std::optional<std::string> store_for(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name.empty() || !ostrel::encoding::is_valid_utf8(name)) return std::nullopt;
    const std::string lower = detail::ascii_lower(name);
    // A store named directly is returned without a look at the disk; if it cannot be opened,
    // digital_json answers with no runs.
    if (ends_with(lower, ".osw")) return path;
    // A name ending in .op.raw also ends in .raw, so it needs a test of its own to be left out.
    if (!ends_with(lower, ".raw") || ends_with(lower, ".op.raw")) return std::nullopt;
    fs::path store = p;
    store.replace_extension("osw");
    std::error_code ec_raw, ec_store;
    const auto raw_time = fs::last_write_time(p, ec_raw);
    const auto store_time = fs::last_write_time(store, ec_store);
    // Either time may be unreadable, for instance because no store lies beside the .raw file; then
    // there is none to use.
    if (ec_raw || ec_store) return std::nullopt;
    // A store more than two seconds older than the .raw file is not used. With a store from
    // 10:00:00, a .raw file from 10:00:02 still matches and one from 10:00:03 does not.
    if (store_time + std::chrono::seconds(2) < raw_time) return std::nullopt;
    return store.string();
}

}  // namespace

Result<fft::Window> window(const Json& request) {
    const Json& id_value = member(request, "window");
    // An absent or non-string name means no window, while an unknown name is an error. A param
    // that is not a number is passed on as absent.
    const std::string id = id_value.is_string() ? id_value.get<std::string>() : std::string("none");
    const Json& param_value = member(request, "param");
    std::optional<double> param;
    if (param_value.is_number()) param = param_value.get<double>();
    auto w = fft::Window::from_id(id, param);
    if (!w) return fail("unknown window " + ostrel::debug_quote(id));
    return *w;
}

Result<std::vector<double>> floats(const Json& request, std::string_view key) {
    const Json& v = member(request, key);
    if (!v.is_array()) return fail("`" + std::string(key) + "` must be an array of numbers");
    std::vector<double> out;
    out.reserve(v.size());
    // An element that is not a number is kept as NaN instead of dropped, so x and y stay paired by
    // index; fft_view later leaves out such pairs.
    for (const Json& e : v) out.push_back(e.is_number() ? e.get<double>() : std::nan(""));
    return out;
}

// Has no error result: a path without a usable store, a store that does not open and one without
// digital traces all give an empty runs array.
Json digital_json(const std::string& path) {
    Json out = Json::object();
    out["runs"] = Json::array();
    auto store_path = store_for(path);
    if (!store_path) return out;
    auto reader = StoreReader::open(*store_path);
    if (!reader) return out;
    const auto& runs = reader->runs();
    bool any = false;
    for (const RunInfo& r : runs) any = any || !r.digital.empty();
    if (!any) return out;
    // Once one run has traces, each run gets an entry, even an empty one, so that the position in
    // the array equals the run index.
    for (const RunInfo& r : runs) {
        Json traces = Json::array();
        for (const DigitalTrace& d : r.digital) traces.push_back(trace_json(d));
        Json entry = Json::object();
        entry["traces"] = std::move(traces);
        out["runs"].push_back(std::move(entry));
    }
    return out;
}

Result<Json> call(std::string_view method, Json request) {
    if (method == "wave_windows") return windows_json();
    if (method == "wave_window") return window_json(request);
    if (method == "wave_fft") {
        // The largest allowed views need gigabytes; running out is an
        // answer, not a crash of the engine services.
        try {
            return fft_json(request);
        } catch (const std::bad_alloc&) {
            return fail("not enough memory for this FFT view");
        }
    }
    if (method == "wave_digital") {
        const Json& path = member(request, "path");
        if (!path.is_string()) return fail("`path` is required");
        return digital_json(path.get<std::string>());
    }
    return fail("unknown waveform command " + ostrel::debug_quote(method));
}

// The flag tells whether the key is required: wave_fft fails without t0, while a missing window
// falls back to none. An unknown method gives the same empty list as wave_windows, which takes no
// keys.
std::vector<std::pair<std::string_view, bool>> request_keys(std::string_view method) {
    if (method == "wave_window") return {{"window", false}, {"param", false}, {"n", false}};
    if (method == "wave_fft")
        return {{"x", true},       {"y", true},      {"t0", true},     {"t1", true},       {"n", true},
                {"window", false}, {"param", false}, {"smooth", false}, {"removeDc", false}};
    if (method == "wave_digital") return {{"path", true}};
    return {};
}

}  // namespace ostrel_wave::rpc
