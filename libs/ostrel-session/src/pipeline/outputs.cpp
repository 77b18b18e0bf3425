/*
 * Decides whether an output may take a path that is already in use, and says what a file really
 * holds when it is not what was expected. The refusal functions return a sentence for the user,
 * and an empty optional means there is no objection. They judge an existing file by its first
 * bytes rather than its extension: head_of() reads and normalises them, sniff() names the kind,
 * and replace_refusal() compares that with the kind about to be written. The rest resolves output
 * names from a netlist, puts back a store that was set aside, and reads from a log how a run was
 * cut short.
 */
#include "ostrel_session/outputs.hpp"

#include <cstring>
#include <fstream>
#include <system_error>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_session {

namespace {

// The first bytes of a file, UTF-16LE text folded to single bytes.
std::string head_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char buf[512];
    in.read(buf, sizeof buf);
    std::string h(buf, static_cast<std::size_t>(in.gcount()));
    std::size_t start = h.size() >= 2 && h[0] == '\xff' && h[1] == '\xfe' ? 2 : 0;
    // UTF-16LE is recognised with or without its byte order mark, by a zero second byte after a
    // non-zero first. The bytes 'V' 0 'e' 0 fold to "Ve"; a character with a non-zero high byte
    // becomes '?', and an odd last byte is dropped.
    if (h.size() >= start + 2 && h[start + 1] == '\0' && h[start] != '\0') {
        std::string folded;
        for (std::size_t i = start; i + 1 < h.size(); i += 2) folded += h[i + 1] == '\0' ? h[i] : '?';
        return folded;
    }
    if (h.size() >= 3 && h.compare(0, 3, "\xef\xbb\xbf") == 0) return h.substr(3);
    return h;
}

bool starts(const std::string& h, std::string_view prefix) {
    return h.size() >= prefix.size() && std::memcmp(h.data(), prefix.data(), prefix.size()) == 0;
}

enum class Found : unsigned char { Raw, Store, Database, Wav, Png, State, Schematic, Symbol, Log, Text, Binary };

// A simulation log: "Circuit: " on its first or second line (after the
// program's name) and its start time soon after. A netlist's title line may
// say anything, but its next lines are statements, never these.
bool is_log(const std::string& h) {
    std::size_t at = 0;
    for (int line = 0; line < 2 && at < h.size(); ++line) {
        if (h.compare(at, 9, "Circuit: ") == 0) {
            const auto next = h.find('\n', at);
            // next + 1 may equal the size of the head, which compare accepts, so a head that ends
            // at this newline is simply no match.
            return next != std::string::npos && h.compare(next + 1, 12, "Start Time: ") == 0;
        }
        const auto nl = h.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return false;
}

// The order matters: the signatures come before the test for zero bytes, since several of these
// formats contain zeros and would otherwise be called binary. Whatever matches nothing is text, an
// empty head included.
Found sniff(const std::string& h) {
    if (starts(h, "Title:")) return Found::Raw;
    // The explicit length keeps the closing zero byte in the comparison; a plain literal would end
    // before it.
    if (starts(h, std::string_view("OSTWAVE\0", 8))) return Found::Store;
    if (starts(h, std::string_view("SQLite format 3\0", 16))) return Found::Database;
    if (starts(h, "RIFF") && h.size() >= 12 && h.compare(8, 4, "WAVE") == 0) return Found::Wav;
    if (starts(h, "\x89PNG")) return Found::Png;
    if (starts(h, "{\"format\":\"velmora-state\"")) return Found::State;
    if (starts(h, "Version ")) return h.find("SymbolType") != std::string::npos ? Found::Symbol : Found::Schematic;
    if (h.find('\0') != std::string::npos) return Found::Binary;
    if (is_log(h)) return Found::Log;
    return Found::Text;
}

const char* found_name(Found f) {
    switch (f) {
        case Found::Raw: return "a waveform file (.raw)";
        case Found::Store: return "a results store (.osw)";
        case Found::Database: return "an SQLite database";
        case Found::Wav: return "a WAV file";
        case Found::Png: return "a PNG image";
        case Found::State: return "a saved state";
        case Found::Schematic: return "a schematic";
        case Found::Symbol: return "a symbol";
        case Found::Log: return "a simulation log";
        case Found::Text: return "a text file";
        case Found::Binary: return "a binary file";
    }
    return "another kind of file";
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    // equivalent() fails when a path does not exist, so the resolved paths are compared as well;
    // this lets /w/./a.raw match /w/a.raw before either is written.
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

}  // namespace

std::optional<std::string> replace_refusal(const fs::path& target, OutputKind kind,
                                           std::span<const fs::path> inputs) {
    const std::string shown = ostrel_schematic::library::path_text(target);
    // Inputs are checked first, so an input is refused even when it is empty or already of the
    // right kind.
    for (const auto& in : inputs)
        if (same_file(target, in)) return shown + " is an input of this run; it was not replaced";
    std::error_code ec;
    auto st = fs::status(target, ec);
    if (ec || !fs::exists(st)) return std::nullopt;
    if (fs::is_directory(st)) return shown + " is a directory";
    if (!fs::is_regular_file(st)) return shown + " is not a regular file; it was not replaced";
    // An empty file holds nothing to lose, so an output of any kind may replace it.
    if (fs::file_size(target, ec) == 0 && !ec) return std::nullopt;
    const Found found = sniff(head_of(target));
    bool own = false;
    // A file may be replaced only by its own kind: a waveform goes over a waveform, never over a
    // netlist. Text also accepts a log; a symbol or an unknown binary matches no kind and is
    // always refused.
    switch (kind) {
        case OutputKind::Raw: own = found == Found::Raw; break;
        case OutputKind::Store: own = found == Found::Store; break;
        case OutputKind::Database: own = found == Found::Database; break;
        case OutputKind::Wav: own = found == Found::Wav; break;
        case OutputKind::Png: own = found == Found::Png; break;
        case OutputKind::State: own = found == Found::State; break;
        case OutputKind::Schematic: own = found == Found::Schematic; break;
        case OutputKind::Text: own = found == Found::Text || found == Found::Log; break;
    }
    if (own) return std::nullopt;
    return shown + " exists and is " + found_name(found) + "; it was not replaced (choose another name)";
}

fs::path kept_store(const fs::path& base) { return with_ext(base, "osw.kept"); }

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

void restore_kept_store(const fs::path& base) {
    std::error_code ec;
    const fs::path kept = kept_store(base);
    // symlink_status does not follow links, so only a regular file is moved back, and it replaces
    // whatever holds the .osw name. With nothing set aside this does nothing, and a failed rename
    // is not reported.
    if (fs::is_regular_file(fs::symlink_status(kept, ec))) fs::rename(kept, with_ext(base, "osw"), ec);
}

// Returns what the file is when it cannot be a design, or nothing when it may be read as one.
std::optional<std::string> not_a_design(const fs::path& path) {
    const std::string head = head_of(path);
    const auto start = head.find_first_not_of(" \t\r\n");
    // A name ending in .json says what the file was meant to be, whatever
    // it holds now.
    if (ostrel::ascii::lower(path.extension().string()) == ".json") {
        if (start == std::string::npos) return std::string("an empty .json file");
        if (head[start] != '{' && head[start] != '[') return std::string("a .json file that holds no JSON");
        return std::string("a JSON document");
    }
    switch (sniff(head)) {
        // Bytes of no known kind may be a damaged design: read as one, they
        // are diagnosed.
        case Found::Schematic:
        case Found::Binary:
        case Found::Text: break;
        case Found::Symbol: return std::string(found_name(Found::Symbol)) + " (.asy)";
        default: return std::string(found_name(sniff(head)));
    }
    // Outside .json names only an opening brace counts as JSON; a leading bracket is let through
    // as text.
    if (start != std::string::npos && head[start] == '{') return std::string("a JSON document");
    return std::nullopt;
}

std::optional<std::string> schematic_file_refusal(const fs::path& path, const ostrel_schematic::Schematic& sheet) {
    auto why = ostrel_schematic::not_a_schematic(sheet);
    if (!why) return std::nullopt;
    return ostrel_schematic::library::path_text(path) + ": is not a schematic (" + *why +
           "): expected an LTspice schematic beginning with a \"Version\" line";
}

std::optional<std::string> schematic_file_refusal(const fs::path& path) {
    // Only .asc files are judged here, and a sheet that cannot be read gives no refusal either.
    if (ostrel::ascii::lower(path.extension().string()) != ".asc") return std::nullopt;
    auto sheet = ostrel_schematic::Schematic::read(path.string());
    if (!sheet) return std::nullopt;
    return schematic_file_refusal(path, *sheet);
}

std::optional<std::string> save_as_refusal(const fs::path& target, const fs::path& current, OutputKind kind,
                                           bool overwrite) {
    // Saving a file over itself needs no overwrite flag and skips the check of its kind.
    if (same_file(target, current)) return std::nullopt;
    if (auto refusal = replace_refusal(target, kind, {})) return refusal;
    std::error_code ec;
    // The flag never lifts a refusal made above. symlink_status makes a link whose target is gone
    // count as existing, which replace_refusal() lets pass.
    if (!overwrite && fs::exists(fs::symlink_status(target, ec)) && !ec)
        return ostrel_schematic::library::path_text(target) +
               " already exists; pass \"overwrite\": true to replace it";
    return std::nullopt;
}

std::optional<NamedOutput> resolve_named_output(const fs::path& folder, const std::string& name,
                                                std::string& error) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n.empty()) {
        error = "an empty file name";
        return std::nullopt;
    }
    NamedOutput out;
    if (n.front() == '/') {
        out.path = fs::path(n).lexically_normal();
        out.warning = "writes " + ostrel_schematic::library::path_text(out.path) + ", outside the output folder";
        return out;
    }
    // Normalising comes before the test, so "a/../b.wav" passes as "b.wav", while "a/../../b.wav"
    // becomes "../b.wav" and is refused. "sub/" is refused too, having no file name.
    fs::path rel = fs::path(n).lexically_normal();
    if (rel.empty() || *rel.begin() == ".." || rel.filename().empty()) {
        error = "\"" + name + "\" leaves the output folder; give a name inside it, or an absolute path";
        return std::nullopt;
    }
    out.path = (folder.empty() ? fs::path(".") : folder) / rel;
    return out;
}

std::optional<std::string> partial_note(const std::string& log) {
    static constexpr std::string_view kLead = "Simulation stopped ";
    for (std::size_t at = log.find(kLead); at != std::string::npos; at = log.find(kLead, at + 1)) {
        // Only a match at the start of a line counts; the same words inside a line are passed over
        // and the search goes on.
        if (at != 0 && log[at - 1] != '\n') continue;
        std::size_t end = log.find_first_of("\r\n", at);
        // Skips the 11 characters of "Simulation ", so "Simulation stopped by the user at 0.002."
        // gives "the run was stopped by the user at 0.002".
        std::string line = log.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
        while (!line.empty() && line.back() == '.') line.pop_back();
        return "the run was " + line;
    }
    return std::nullopt;
}

}  // namespace ostrel_session
