// How clients find and reach a running server: the discovery record
// (app.json in a private per-user folder), the agent token, and the attach
// client that connects to an agent socket, authenticates and relays lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel_mcp/net.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_mcp::discovery {

namespace fs = std::filesystem;

// The discovery record of one serving process.
struct AppInfo {
    std::uint32_t pid = 0;
    std::optional<fs::path> socket;
    std::optional<std::uint16_t> port;
    std::string token;
    std::string version;
};

// ---- the record ----

// The discovery folder: VELMORA_DISCOVERY_DIR (made absolute against the
// current folder), else ".velmora" in HOME, else in USERPROFILE. Empty and
// relative home folders count as unset, so the folder is always absolute.
std::optional<fs::path> dir();
// VELMORA_DISCOVERY_DIR is set to a non-empty value.
bool dir_overridden();
// Creates the folder (0700) and its parents; a folder already there is left
// as it is.
ostrel::Expected<void, IoError> create_private_dir(const fs::path& folder);
fs::path file_in(const fs::path& folder);
// The record's file text, as write puts it on disk.
ostrel::Expected<std::string, IoError> record_text(const AppInfo& info);
// Replaces the record in one step (temporary file, 0600, synced, renamed).
ostrel::Expected<fs::path, IoError> write(const fs::path& folder, const AppInfo& info);
// The record, or nothing when it is missing, unreadable or malformed.
std::optional<AppInfo> read(const fs::path& folder);
// The record in a file's text.
std::optional<AppInfo> parse_record(std::string_view text);
// Removes the record when it names this process id.
bool remove_if_owner(const fs::path& folder, std::uint32_t pid);
// Whether a process with this id exists (one that may not be signalled
// counts as alive). Ids that name no single process (0, and those past the
// largest process id) are not alive.
bool pid_alive(std::uint32_t pid);
// The record when its process is alive; a record of a dead process is
// deleted.
std::optional<AppInfo> find_live(const fs::path& folder);

// ---- tokens and private folders ----

// 32 lowercase hexadecimal characters from 16 random bytes.
std::string new_token();
// Compares over the whole length, whatever the first difference.
bool token_eq(std::string_view a, std::string_view b);
// A new folder with an unpredictable name under the temporary folder
// (TMPDIR when absolute, else /tmp), mode 0700.
ostrel::Expected<fs::path, IoError> make_private_temp_dir(std::string_view prefix);
// The same inside `base`.
ostrel::Expected<fs::path, IoError> make_private_dir_in(const fs::path& base, std::string_view prefix);

// ---- the attach client ----

// One connected, blocking stream: a Unix-domain or a TCP socket.
class Stream {
public:
    enum class Kind : unsigned char { Unix, Tcp };
    Stream(Fd fd, Kind kind) : fd_(std::move(fd)), kind_(kind) {}

    ostrel::Expected<Stream, IoError> try_clone() const;
    ostrel::Expected<void, IoError> shutdown_write();
    ostrel::Expected<void, IoError> set_read_timeout(std::optional<std::chrono::milliseconds> timeout);
    // Every byte, or the error (never the broken-pipe signal).
    ostrel::Expected<void, IoError> write_all(std::string_view bytes);

    int fd() const { return fd_.get(); }
    Kind kind() const { return kind_; }

private:
    Fd fd_;
    Kind kind_;
};

ostrel::Expected<Stream, IoError> connect(const AppInfo& info);
ostrel::Expected<Stream, IoError> connect_socket(const fs::path& path);
// A live record and a stream authenticated with its token; every failure
// is hidden behind nothing.
std::optional<std::pair<AppInfo, Stream>> connect_live(const fs::path& folder);
// The token of the record that names this socket.
std::optional<std::string> token_for_socket(const fs::path& folder, const fs::path& socket);
// Presents the token with one session.auth request. On a Unix-domain socket
// the server must belong to this user (or the superuser) before the token
// is sent.
ostrel::Expected<void, IoError> authenticate(Stream& stream, std::string_view token);
// Relays lines: input to the stream, the stream to output, until the input
// ends and the server has closed its side.
ostrel::Expected<void, IoError> proxy(Stream stream, std::istream& in, std::ostream& out);

// How long authenticate waits for the reply (tests shorten it).
inline std::chrono::milliseconds auth_timeout{10000};

}  // namespace ostrel_mcp::discovery
