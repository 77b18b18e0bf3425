// Updates of the desktop program: a JSON manifest at the build's update
// address names the newest version and its package with a minisign
// signature; the package is downloaded beside the program, verified against
// the build's public key, and only then put in the program's place with one
// rename, so the old program stays whole until the new one is.
//
// Manifest (UTF-8 JSON, at most MAX_MANIFEST bytes):
//   {"version": "0.2.0", "notes": "...", "pub_date": "2027-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../Velmora", "signature": "..."}}}
// `signature` is the Base64 of the package's minisign signature file; a
// manifest without `platforms` may give `url` and `signature` at its top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_support/expected.hpp"

namespace velmora::updater {

inline constexpr std::size_t MAX_MANIFEST = std::size_t{1} << 20;
inline constexpr std::uint64_t MAX_PACKAGE = std::uint64_t{256} << 20;

// Where updates come from and the key they must be signed with: the Base64
// of a minisign public-key file. Both empty in a build without updates.
struct Settings {
    std::string endpoint;
    std::string pubkey;
    bool configured() const { return !endpoint.empty() && !pubkey.empty(); }
};

// The build's own settings (VELMORA_UPDATE_ENDPOINT, VELMORA_UPDATE_PUBKEY).
Settings build_settings();

struct Update {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// The manifest's platform key of this machine, "linux-x86_64" and the like.
std::string platform();

// Whether version a is newer than b (semantic versions, an optional leading
// "v"); nothing when either is not a version.
std::optional<bool> newer(std::string_view a, std::string_view b);

// Only HTTPS leaves the machine; plain HTTP is accepted for this machine's
// own addresses alone.
bool allowed_url(std::string_view url);

// The update the manifest offers over `current`, nothing when it offers no
// newer version; an error naming what is wrong with the manifest.
ostrel::Expected<std::optional<Update>, std::string> parse_manifest(std::string_view text, std::string_view current,
                                                                    std::string_view platform);

// Verifies a file against a minisign signature (Base64 of the signature
// file) and public key (Base64 of the key file): the key id, the signature of
// the file (plain or BLAKE2b-prehashed) and the signature of its trusted
// comment, which must name `version` as a field "version:0.2.0" (fields
// apart by tabs or spaces), so that the unsigned manifest cannot pass an
// older signed package off as a newer version.
ostrel::Expected<void, std::string> verify(std::string_view pubkey, std::string_view signature,
                                           std::string_view version, const std::filesystem::path& file);

// Fetches the manifest from the settings' endpoint; an update is offered
// only when its signature's trusted comment (checked against the key) names
// the version offered. Blocks: not for the window's thread.
ostrel::Expected<std::optional<Update>, std::string> check(const Settings& settings, std::string_view current);

// Download progress: the total size once known (0 when the server does not
// say), then the size of every chunk received.
struct Progress {
    std::function<void(std::uint64_t total)> started;
    std::function<void(std::uint64_t chunk)> chunk;
};

// Downloads the update's package beside `target`, verifies it and replaces
// `target` with it. On any failure `target` is untouched and the partial
// download removed; the error says why. Blocks.
ostrel::Expected<void, std::string> install(const Settings& settings, const Update& update, std::string_view current,
                                            const std::filesystem::path& target, const Progress& progress = {});

// The program file this process was started from, read once at start-up so
// that it still names the program after the file was replaced.
const std::filesystem::path& program_path();

}  // namespace velmora::updater
