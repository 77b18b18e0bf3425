// The waveform viewer's computational calls: the FFT window list, one
// window's coefficients, the FFT view of a sampled trace and the digital
// traces of a results store. Stateless; calls may run at the same time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/fft.hpp"

namespace ostrel_wave::rpc {

using Json = nlohmann::ordered_json;

struct RpcError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const RpcError&) const = default;
};

template <class T>
using Result = ostrel::Expected<T, RpcError>;

// Answers "wave_windows", "wave_window", "wave_fft" and "wave_digital".
// A missing request key counts as null; unknown keys are ignored.
Result<Json> call(std::string_view method, Json request);

// The request keys a method reads, each with whether it is required, in the
// order the method reads them; empty for an unknown method.
std::vector<std::pair<std::string_view, bool>> request_keys(std::string_view method);

// The request's `window` (default "none") with its optional `param`.
Result<fft::Window> window(const Json& request);

// The request's array under `key`; elements that are not numbers read NaN.
Result<std::vector<double>> floats(const Json& request, std::string_view key);

// {"runs": [...]}: the digital traces of the store at path, or of the
// .osw store beside a .raw file when it is not older than the .raw by
// more than 2 seconds; an empty list when there is none. Never fails.
Json digital_json(const std::string& path);

}  // namespace ostrel_wave::rpc
