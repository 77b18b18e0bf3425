// The discovery record, the agent token and private folders.
#include "ostrel_mcp/discovery.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "net_io.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_mcp::discovery {

namespace {

// An environment variable with a non-empty value.
std::optional<std::string> env(const char* name) {
    // The two tests let callers treat an unset variable and one set to "" alike: both give
    // nullopt.
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string quoted(const std::string& text) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw. The value is then altered, which is why record_text checks the socket path before
    // quoting it.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IoError from(const std::error_code& ec) { return IoError::os(ec.value()); }

}  // namespace

// The override wins over both home variables and is returned as it is, without ".velmora" added.
// With HOME=/home/u and no override the result is /home/u/.velmora.
std::optional<fs::path> dir() {
    if (auto d = env("VELMORA_DISCOVERY_DIR")) {
        std::error_code ec;
        // A relative override is resolved against the current directory at this moment, so a later
        // chdir does not move a path already returned.
        fs::path abs = fs::absolute(*d, ec);
        if (ec) return std::nullopt;
        return abs;
    }
    // A relative home would make the folder depend on where a program
    // happens to be started; such a value counts as unset.
    for (const char* name : {"HOME", "USERPROFILE"})
        if (auto home = env(name); home && fs::path(*home).is_absolute()) return fs::path(*home) / ".velmora";
    return std::nullopt;
}

bool dir_overridden() { return env("VELMORA_DISCOVERY_DIR").has_value(); }

ostrel::Expected<void, IoError> create_private_dir(const fs::path& folder) {
    std::error_code ec;
    // A folder that is already there may be one the user made for other
    // things too (VELMORA_DISCOVERY_DIR names any folder): its mode stays.
    if (fs::is_directory(folder, ec)) return {};
    // Missing parents get the default mode; only the last folder is made 0700.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (ec) return ostrel::unexpected(from(ec));
    // EEXIST is let through because another process may create the folder after the check above.
    // The name may also belong to a plain file, so the next check decides.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ostrel::unexpected(IoError::os(errno));
    if (!fs::is_directory(folder, ec)) return ostrel::unexpected(IoError::os(ENOTDIR));
    return {};
}

fs::path file_in(const fs::path& folder) { return folder / "app.json"; }

// Builds the JSON by hand, one member per line in a fixed order, leaving out an absent socket or
// port. For pid 12 the first member line is `  "pid": 12,` and the last member has no comma.
ostrel::Expected<std::string, IoError> record_text(const AppInfo& info) {
    std::vector<std::string> members;
    members.push_back("\"pid\": " + std::to_string(info.pid));
    if (info.socket) {
        // A path may hold any bytes, but JSON text must be UTF-8. Replacing bad bytes would record
        // a different path, so this fails with EBADMSG.
        if (!ostrel::encoding::is_valid_utf8(info.socket->native()))
            return ostrel::unexpected(IoError(EBADMSG, "path is not valid UTF-8"));
        members.push_back("\"socket\": " + quoted(info.socket->native()));
    }
    if (info.port) members.push_back("\"port\": " + std::to_string(*info.port));
    members.push_back("\"token\": " + quoted(info.token));
    members.push_back("\"version\": " + quoted(info.version));
    std::string out;
    out.reserve(128);
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += "  " + members[i];
        if (i + 1 < members.size()) out += ",";
        out += "\n";
    }
    out += "}";
    return out;
}

// Fills a temporary file and renames it over app.json, so a reader sees the old record or the new
// one, not a half-written one.
ostrel::Expected<fs::path, IoError> write(const fs::path& folder, const AppInfo& info) {
    if (auto made = create_private_dir(folder); !made) return ostrel::unexpected(made.error());
    fs::path target = file_in(folder);
    // The temporary file must sit in the same folder, since rename does not cross filesystems. The
    // pid keeps two processes from writing to the same file.
    fs::path temp = folder / (".app.json." + std::to_string(::getpid()));
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, rather than truncating the
    // file it points to.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return ostrel::unexpected(IoError::os(errno));
    // A file left by an earlier writer keeps its bits on O_CREAT.
    if (::fchmod(fd.get(), 0600) != 0) return ostrel::unexpected(IoError::os(errno));
    auto text = record_text(info);
    if (!text) return ostrel::unexpected(text.error());
    std::string_view rest = *text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as EIO instead of looping
        // forever.
        if (n <= 0) return ostrel::unexpected(IoError::os(n < 0 ? errno : EIO));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Contents go to disk before the rename, so that a crash does not leave app.json naming an
    // empty file.
    if (::fsync(fd.get()) != 0) return ostrel::unexpected(IoError::os(errno));
    // release() gives up ownership first, so the descriptor is not closed a second time by Fd.
    if (::close(fd.release()) != 0) return ostrel::unexpected(IoError::os(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) return ostrel::unexpected(IoError::os(errno));
    return target;
}

std::optional<AppInfo> read(const fs::path& folder) {
    auto text = ostrel::fs::read_input_file(file_in(folder).string());
    if (!text) return std::nullopt;
    return parse_record(*text);
}

// Gives nullopt for any malformed record, without saying why, so callers treat it like a missing
// one.
std::optional<AppInfo> parse_record(std::string_view text) {
    if (!ostrel::encoding::is_valid_utf8(text)) return std::nullopt;
    auto value = ostrel::json_map::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    AppInfo info;
    std::optional<std::string> socket;
    std::optional<std::uint32_t> port;
    ostrel::json_map::Fields fields("AppInfo");
    fields.required("pid", info.pid)
        .optional("socket", socket)
        .optional("port", port)
        .required("token", info.token)
        .required("version", info.version);
    if (!fields.read_object(*value)) return std::nullopt;
    // The port is read into 32 bits so that a value too large is seen here: 70000 would otherwise
    // narrow to 4464.
    if (port && *port > 65535) return std::nullopt;
    if (socket) info.socket = fs::path(*socket);
    if (port) info.port = static_cast<std::uint16_t>(*port);
    return info;
}

// Reads the record again first, so a process that is shutting down leaves alone a record since
// replaced by another pid.
bool remove_if_owner(const fs::path& folder, std::uint32_t pid) {
    auto info = read(folder);
    if (!info || info->pid != pid) return false;
    return ::unlink(file_in(folder).c_str()) == 0;
}

bool pid_alive(std::uint32_t pid) {
    if (pid == static_cast<std::uint32_t>(::getpid())) return true;
    // 0 names our own process group and ids past INT_MAX become negative
    // (-1 is every process): none of them is one process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    // Signal 0 delivers nothing; it only checks that the process exists and may be signalled.
    // EPERM means it exists but belongs to someone else, so it counts as alive.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

// Removes the record of a dead process as a side effect. An unreadable record is left in place.
std::optional<AppInfo> find_live(const fs::path& folder) {
    auto info = read(folder);
    if (!info) return std::nullopt;
    if (pid_alive(info->pid)) return info;
    ::unlink(file_in(folder).c_str());
    return std::nullopt;
}

// Returns 16 random bytes as 32 lowercase hex digits, trying the next source only when the one
// before did not fill the buffer.
std::string new_token() {
    unsigned char bytes[16] = {};
    bool got = false;
    if (Fd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC)); fd.valid()) {
        std::size_t have = 0;
        while (have < sizeof bytes) {
            ssize_t n = ::read(fd.get(), bytes + have, sizeof bytes - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        got = have == sizeof bytes;
    }
    // Refills the buffer from its start, so bytes from a short read above are overwritten.
    if (!got) got = ::getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    if (!got) {
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        // High half first: byte 0xa7 becomes "a7".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell how many leading characters matched. Unequal lengths return at once.
bool token_eq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

ostrel::Expected<fs::path, IoError> make_private_dir_in(const fs::path& base, std::string_view prefix) {
    // mkdtemp needs the six X at the end and overwrites them in this string, which therefore holds
    // the real name afterwards.
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp picks an unpredictable name and creates the folder 0700.
    if (!::mkdtemp(pattern.data())) return ostrel::unexpected(IoError::os(errno));
    return fs::path(pattern);
}

ostrel::Expected<fs::path, IoError> make_private_temp_dir(std::string_view prefix) {
    fs::path base = "/tmp";
    // A relative TMPDIR is ignored in favour of /tmp, so the result does not depend on the current
    // directory.
    if (auto t = env("TMPDIR"); t && fs::path(*t).is_absolute()) base = *t;
    return make_private_dir_in(base, prefix);
}

}  // namespace ostrel_mcp::discovery
