/*
 * Finds, checks and installs a newer release of the running program. check downloads a JSON
 * manifest, parse_manifest picks the newer version and its package, and read_signature confirms
 * that the signature names that version. install repeats the version and signature checks,
 * downloads beside the target, verifies the written file with verify_package and only then renames
 * it over the old one. Signatures follow the minisign format: one covers the package, and a second
 * covers the first together with the trusted comment. Errors come back as text, and a failed
 * install leaves the target as it was.
 */
#include "velmora/updater.hpp"

#include "http.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef VELMORA_UPDATE_ENDPOINT
#define VELMORA_UPDATE_ENDPOINT ""
#endif
#ifndef VELMORA_UPDATE_PUBKEY
#define VELMORA_UPDATE_PUBKEY ""
#endif

namespace velmora::updater {

namespace fs = std::filesystem;
using ostrel::unexpected;

namespace {

constexpr const char* NOTHING = "; nothing was installed";

// Strict Base64 (standard alphabet, padding optional): nothing on any other
// character.
std::optional<std::string> unbase64(std::string_view in) {
    while (!in.empty() && (in.back() == '\n' || in.back() == '\r' || in.back() == ' ')) in.remove_suffix(1);
    while (!in.empty() && in.back() == '=') in.remove_suffix(1);
    std::string out;
    // Each character adds 6 bits, and each full 8 leave as a byte. "TWE=" loses its padding; T and
    // W (19 and 22) make 1238, and 1238 >> 4 is 77, "M", with 4 bits left. E (4) then gives 97,
    // "a", and the last 2 bits are dropped.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone trailing character
    return out;
}

// The views point into text, which must outlive them. A newline at the very end adds no empty
// line, but an empty line in between counts, so callers can rely on fixed line positions.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Checks in one call, since OpenSSL has no streaming verify for plain Ed25519, so msg must be
// whole in memory. A key of the wrong length gives no pk and so false.
bool ed25519(const std::string& key, std::string_view sig, std::string_view msg) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pk(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pk || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pk.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                            reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

// Prints the id from its last byte to its first, as a little-endian number: the bytes 34 12 give
// 1234.
std::string hex_id(std::string_view id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += digits[(static_cast<unsigned char>(*it) >> 4) & 15];
        out += digits[static_cast<unsigned char>(*it) & 15];
    }
    return out;
}

// The second line of a minisign file given as Base64 of the whole file.
std::optional<std::string> minisign_line(std::string_view b64file, std::size_t index) {
    auto text = unbase64(b64file);
    if (!text) return std::nullopt;
    auto ls = lines(*text);
    if (ls.size() <= index) return std::nullopt;
    // Copied, because the view points into text, which ends with this call.
    return std::string(ls[index]);
}

std::optional<std::array<unsigned, 3>> parse_version(std::string_view v) {
    if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
    // Pre-release and build suffixes do not order here: 1.2.3-rc1 is 1.2.3.
    v = v.substr(0, v.find_first_of("-+"));
    std::array<unsigned, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t n = 0;
        // At most nine digits are read, so x stays below 1000000000 and cannot overflow; a tenth
        // digit is left over and fails the check for the dot or the end.
        unsigned x = 0;
        while (n < v.size() && v[n] >= '0' && v[n] <= '9' && n < 9) x = x * 10 + unsigned(v[n++] - '0');
        if (n == 0) return std::nullopt;
        out[i] = x;
        v.remove_prefix(n);
        if (i < 2) {
            if (v.empty() || v[0] != '.') return std::nullopt;
            v.remove_prefix(1);
        }
    }
    if (!v.empty()) return std::nullopt;
    return out;
}

const fs::path& start_path() {
    // Read once and kept, because after install replaces the file Linux shows the old name with "
    // (deleted)" added. If the link cannot be read the path is empty, which install refuses as a
    // target.
    static const fs::path p = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : exe;
    }();
    return p;
}
// Read while the program file is still the one that started.
[[maybe_unused]] const fs::path& early = start_path();

}  // namespace

Settings build_settings() { return {VELMORA_UPDATE_ENDPOINT, VELMORA_UPDATE_PUBKEY}; }

const fs::path& program_path() { return start_path(); }

std::string platform() {
    utsname u{};
    std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
    if (machine == "arm64") machine = "aarch64";
    return "linux-" + machine;
}

// Nothing means that one of the two could not be read, which parse_manifest reports as an error,
// unlike false. Numbers are compared from the left, so 1.10.0 is newer than 1.9.3, and equal
// versions are not newer.
std::optional<bool> newer(std::string_view a, std::string_view b) {
    auto x = parse_version(a), y = parse_version(b);
    if (!x || !y) return std::nullopt;
    return *x > *y;
}

// Plain HTTP passes only when the host is this machine; anything else needs HTTPS and a host.
bool allowed_url(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (scheme == "https") return !host.empty();
    return scheme == "http" && (host == "127.0.0.1" || host == "::1" || host == "localhost");
}

// Three results: an error for an unusable manifest, an empty optional when it offers nothing newer
// than current, or the update to offer. The version is judged first, so a manifest without a
// package for plat is no error when nothing newer is out.
ostrel::Expected<std::optional<Update>, std::string> parse_manifest(std::string_view text, std::string_view current,
                                                                    std::string_view plat) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return unexpected(std::string("the update manifest is not a JSON object"));
    // A missing key and a value of another type both give an empty string, so the checks below
    // treat them alike.
    auto str = [](const nlohmann::json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Update u;
    u.version = str(j, "version");
    if (!u.version.empty() && u.version[0] == 'v') u.version.erase(0, 1);
    auto is_newer = newer(u.version, current);
    if (!is_newer) return unexpected("the update manifest names no version (\"" + u.version + "\")");
    if (!*is_newer) return std::optional<Update>();
    u.notes = str(j, "notes");
    u.date = str(j, "pub_date");
    // Without "platforms" the address and signature stand at the top level. With it only the entry
    // for plat counts; there is no way back to the top level.
    const nlohmann::json* entry = &j;
    if (auto p = j.find("platforms"); p != j.end()) {
        auto e = p->is_object() ? p->find(std::string(plat)) : p->end();
        if (e == p->end() || !e->is_object())
            return unexpected("Velmora " + u.version + " has no package for " + std::string(plat));
        entry = &*e;
    }
    u.url = str(*entry, "url");
    u.signature = str(*entry, "signature");
    if (u.url.empty() || u.signature.empty())
        return unexpected("the update manifest gives no package address or signature for Velmora " + u.version);
    return std::optional<Update>(std::move(u));
}

namespace {

// A signature whose key and trusted comment have been checked: what is left
// to check is the package itself.
struct Signed {
    std::string key;  // raw Ed25519 public key
    std::string sig;  // raw signature of the package (or of its BLAKE2b hash)
    bool prehashed = false;
};

std::string_view without_v(std::string_view v) {
    if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
    return v;
}

// The signed trusted comment must name the version the manifest offers:
// the manifest itself is unsigned, so without this an older signed package
// could be offered under a newer number.
ostrel::Expected<void, std::string> names_version(std::string_view comment, std::string_view version) {
    constexpr std::string_view FIELD = "version:";
    std::optional<std::string_view> named;
    while (!comment.empty()) {
        // Tabs and blanks split the fields. In "timestamp:5 version:v1.4.0" the first field is
        // skipped and the second gives 1.4.0.
        std::size_t end = comment.find_first_of("\t ");
        std::string_view field = comment.substr(0, end);
        comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
        if (field.substr(0, FIELD.size()) != FIELD) continue;
        std::string_view v = without_v(field.substr(FIELD.size()));
        // The same version twice is accepted; two different ones leave no single answer.
        if (named && *named != v) return unexpected(std::string("the update's signature names two versions"));
        named = v;
    }
    if (!named)
        return unexpected("the update's signature names no version (its trusted comment needs version:" +
                          std::string(version) + ")");
    // Compared as text, so it is stricter than newer: 1.4.0-rc1 and 1.4.0 order the same but do
    // not match here.
    if (*named != without_v(version))
        return unexpected("the update's signature is for Velmora " + std::string(*named) + ", not the " +
                          std::string(without_v(version)) + " the update manifest offers");
    return {};
}

// Does the checks that need no package, so install can refuse a bad signature before it downloads.
// pubkey and signature are each the Base64 of a whole minisign file.
ostrel::Expected<Signed, std::string> read_signature(std::string_view pubkey, std::string_view signature,
                                                     std::string_view version) {
    auto key_line = minisign_line(pubkey, 1);
    auto key = key_line ? unbase64(*key_line) : std::nullopt;
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    if (!key || key->size() != 42 || key->substr(0, 2) != "Ed")
        return unexpected(std::string("this program's update key is not a minisign public key"));
    auto sig_text = unbase64(signature);
    auto sig_lines = sig_text ? lines(*sig_text) : std::vector<std::string_view>();
    // sig stays empty with fewer than four lines, so the test below stops at !sig and never reads
    // sig_lines[2] out of range.
    auto sig = sig_lines.size() >= 4 ? unbase64(sig_lines[1]) : std::nullopt;
    auto global = sig_lines.size() >= 4 ? unbase64(sig_lines[3]) : std::nullopt;
    constexpr std::string_view TRUSTED = "trusted comment: ";
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. "ED" marks a
    // signature over the hash, "Ed" one over the package itself.
    if (!sig || sig->size() != 74 || (sig->substr(0, 2) != "Ed" && sig->substr(0, 2) != "ED") || !global ||
        global->size() != 64 || sig_lines[2].substr(0, TRUSTED.size()) != TRUSTED)
        return unexpected(std::string("the update's signature is not a minisign signature"));
    if (sig->substr(2, 8) != key->substr(2, 8))
        return unexpected("the update is signed with another key (" + hex_id(sig->substr(2, 8)) +
                          ") than this program's (" + hex_id(key->substr(2, 8)) + ")");
    Signed out{key->substr(10), sig->substr(10), sig->substr(0, 2) == "ED"};
    const std::string_view comment = sig_lines[2].substr(TRUSTED.size());
    // The comment counts for nothing until this holds, so the version is read from it only
    // afterwards.
    if (!ed25519(out.key, *global, out.sig + std::string(comment)))
        return unexpected(std::string("the update's signature does not match its trusted comment"));
    if (auto named = names_version(comment, version); !named) return unexpected(named.error());
    return out;
}

ostrel::Expected<void, std::string> verify_package(const Signed& s, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return unexpected("cannot read " + file.string());
    std::string data;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> h(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (s.prehashed && (!h || EVP_DigestInit_ex(h.get(), EVP_blake2b512(), nullptr) != 1))
        return unexpected(std::string("BLAKE2b is not available to check the update"));
    std::vector<char> buf(1 << 16);
    std::uint64_t total = 0;
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        std::size_t n = std::size_t(in.gcount());
        // Counted before the bytes are kept, so data stays within MAX_PACKAGE when the package is
        // not hashed.
        if ((total += n) > MAX_PACKAGE) return unexpected("the update is larger than " + std::to_string(MAX_PACKAGE >> 20) + " MiB");
        if (s.prehashed)
            EVP_DigestUpdate(h.get(), buf.data(), n);
        else
            data.append(buf.data(), n);
    }
    if (s.prehashed) {
        unsigned char md[64];
        unsigned int len = 0;
        EVP_DigestFinal_ex(h.get(), md, &len);
        data.assign(reinterpret_cast<char*>(md), len);
    }
    if (!ed25519(s.key, s.sig, data)) return unexpected(std::string("the update's signature does not match its package"));
    return {};
}

}  // namespace

ostrel::Expected<void, std::string> verify(std::string_view pubkey, std::string_view signature,
                                           std::string_view version, const fs::path& file) {
    auto s = read_signature(pubkey, signature, version);
    if (!s) return unexpected(s.error());
    return verify_package(*s, file);
}

ostrel::Expected<std::optional<Update>, std::string> check(const Settings& s, std::string_view current) {
    if (!s.configured()) return unexpected(std::string("this build of Velmora has no update address"));
    if (!allowed_url(s.endpoint)) return unexpected("the update address " + s.endpoint + " is not HTTPS");
    http::Request get("GET", s.endpoint);
    if (auto sent = get.send(s.endpoint, "the update"); !sent) return unexpected(sent.error());
    // A stated length over the limit is refused at once; the check in the loop covers a length
    // that is absent or wrong.
    if (get.length() > MAX_MANIFEST) return unexpected(std::string("the update manifest is larger than 1 MiB"));
    std::string text;
    char buf[16384];
    for (;;) {
        auto n = get.read(buf, sizeof buf);
        if (!n) return unexpected("the update manifest did not arrive: " + n.error());
        if (*n == 0) break;
        text.append(buf, *n);
        if (text.size() > MAX_MANIFEST) return unexpected(std::string("the update manifest is larger than 1 MiB"));
    }
    auto found = parse_manifest(text, current, platform());
    // Only a version the package's signature vouches for is offered.
    if (found && *found)
        if (auto vouched = read_signature(s.pubkey, (*found)->signature, (*found)->version); !vouched)
            return unexpected(vouched.error());
    return found;
}

ostrel::Expected<void, std::string> install(const Settings& s, const Update& u, std::string_view current,
                                            const fs::path& target, const Progress& progress) {
    if (!s.configured()) return unexpected(std::string("this build of Velmora has no update address"));
    // Checked again here: an older package is never put in place.
    if (newer(u.version, current) != std::optional<bool>(true))
        return unexpected("Velmora " + u.version + " is not newer than " + std::string(current) + NOTHING);
    if (!allowed_url(u.url)) return unexpected("the package address " + u.url + " is not HTTPS" + NOTHING);
    if (target.empty()) return unexpected(std::string("the program's own file is not known") + NOTHING);
    // Refused before the download: a package signed as another version is
    // never fetched.
    auto sig = read_signature(s.pubkey, u.signature, u.version);
    if (!sig) return unexpected(sig.error() + NOTHING);

    // Placed in the target's own folder because rename cannot cross file systems. For a program
    // file named velmora this is .velmora.update-XXXXXX, and mkstemp writes the real ending into
    // temp.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return unexpected("cannot write beside " + target.string() + ": " + std::strerror(errno) + NOTHING);
    // Closes and removes the temporary file. Callers build why first, so errno is read before
    // close can change it; fd is -1 once closed, which prevents a second close.
    auto fail = [&](std::string why) -> ostrel::Expected<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return unexpected(why + NOTHING);
    };

    http::Request get("GET", u.url);
    if (auto sent = get.send(u.url, "the package"); !sent) return fail(sent.error());
    const std::uint64_t total = get.length();
    if (total > MAX_PACKAGE) return fail("the update is larger than " + std::to_string(MAX_PACKAGE >> 20) + " MiB");
    if (progress.started) progress.started(total);
    std::vector<char> buf(1 << 16);
    std::uint64_t got = 0;
    for (;;) {
        auto n = get.read(buf.data(), buf.size());
        auto ended_early = [&] {
            return "the download ended after " + std::to_string(got) + " of " + std::to_string(total) + " bytes";
        };
        if (!n) return fail(total ? ended_early() : "the download failed: " + n.error());
        if (*n == 0) {
            // With a total of zero there is no length to compare with, and the signature check
            // after the loop has to catch a cut file.
            if (total && got != total) return fail(ended_early());
            break;
        }
        if ((got += *n) > MAX_PACKAGE) return fail("the update is larger than " + std::to_string(MAX_PACKAGE >> 20) + " MiB");
        for (std::size_t at = 0; at < *n;) {
            ssize_t w = ::write(fd, buf.data() + at, *n - at);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail("cannot write beside " + target.string() + ": " + std::strerror(errno));
            at += std::size_t(w);
        }
        if (progress.chunk) progress.chunk(*n);
    }
    // The content must reach the disk before the rename, or a crash could leave the program's name
    // on an incomplete file.
    if (::fsync(fd) != 0) return fail("cannot write beside " + target.string() + ": " + std::strerror(errno));
    struct stat st {};
    // Keeps the old file's permissions, since mkstemp makes the new one 0600: 0755 stays 0755, and
    // 0644 becomes 0744 with the owner's run bit.
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    if (::fchmod(fd, mode | S_IXUSR) != 0) return fail("cannot make the update runnable: " + std::string(std::strerror(errno)));
    ::close(fd);
    fd = -1;
    // Reads the file back, so the check covers what was written and not just what arrived.
    if (auto ok = verify_package(*sig, temp); !ok) return fail(ok.error());
    // rename swaps the name in one step: a start at that moment finds either the old file or the
    // new one, and the running program keeps the file it has open.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot replace " + target.string() + ": " + std::strerror(errno));
    // The new name in the folder survives a crash right after.
    if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace velmora::updater
