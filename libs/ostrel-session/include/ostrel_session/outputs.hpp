// Rules for the files a run or a command writes: which existing files an
// output may replace, where names that a netlist gives may point, and how a
// partial result set says that it is partial.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace ostrel_schematic {
struct Schematic;
}

namespace ostrel_session {

namespace fs = std::filesystem;

// What an output holds; an existing file is replaced only by its own kind.
enum class OutputKind : unsigned char { Raw, Store, Database, Wav, Png, State, Schematic, Text };

// Why `target` must not be replaced by an output of this kind: it is one of
// the `inputs` (the design, its included files, a command's own input), or
// an existing file of another kind. Absent when it may be written.
std::optional<std::string> replace_refusal(const fs::path& target, OutputKind kind,
                                           std::span<const fs::path> inputs);

// Why a document must not be saved as `target`: an existing file of another
// kind, or one of its own kind unless `overwrite` says so. Saving under the
// document's own path (`current`) is always allowed.
std::optional<std::string> save_as_refusal(const fs::path& target, const fs::path& current, OutputKind kind,
                                           bool overwrite);

// What a file is when it is plainly not a design (results, a symbol, an
// image, a database, a saved state, a JSON document such as a KiCad hand-off
// bundle): "a waveform file (.raw)". Absent for what may be a netlist or a
// schematic, damaged ones included.
std::optional<std::string> not_a_design(const fs::path& path);
// Why a .asc file (read as `sheet`) is no schematic: "rc.asc: is not a
// schematic (its first line is not a "Version" line): expected an LTspice
// schematic beginning with a "Version" line", the message a command refuses
// such a file with; none for a schematic, damaged ones included.
std::optional<std::string> schematic_file_refusal(const fs::path& path, const ostrel_schematic::Schematic& sheet);
// The same of any design file: none for what is not a .asc or cannot be read.
std::optional<std::string> schematic_file_refusal(const fs::path& path);

// A run sets the earlier results store aside under <base>.osw.kept while
// its own store takes <base>.osw, and gives it back or drops it as it ends.
// One still there was left by a run that was killed before its end: it
// holds the earlier complete results, beside which the .raw and .log of
// that run still stand. restore_kept_store puts it back in place of the
// killed run's unfinished store; the caller holds the design's run lock
// (readers go through data_set_state, which takes it).
fs::path kept_store(const fs::path& base);
void restore_kept_store(const fs::path& base);

// Whether a file (or a link to one) is at p; a look that fails (a folder
// this process may not search) finds none.
bool exists_quietly(const fs::path& p);

// A file name given by a netlist (.wave, .savestate), resolved against the
// output folder: backslashes become slashes; a relative name must stay
// inside the folder; an absolute name is allowed with a warning.
struct NamedOutput {
    fs::path path;
    std::optional<std::string> warning;
};
// The error text says what is wrong and what to do.
std::optional<NamedOutput> resolve_named_output(const fs::path& folder, const std::string& name,
                                                std::string& error);

// The line a run's log carries when its results are partial, read back:
// "the run was stopped by the user at 0.001". Absent for a complete run.
std::optional<std::string> partial_note(const std::string& log);

}  // namespace ostrel_session
