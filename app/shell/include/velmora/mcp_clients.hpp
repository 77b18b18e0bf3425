// AI clients and the agent server: the command line an AI client should run
// (the command-line program beside this one), whether Claude Code, Claude
// Desktop and Codex have it registered, and adding or removing the entry in
// Claude Desktop's and Codex's configuration files. Started as "Velmora mcp
// ...", the program becomes that command-line program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "velmora/shell.hpp"

namespace velmora::mcp_clients {

namespace fs = std::filesystem;

// The command-line program "ostrel" beside this program's executable.
ostrel::Expected<fs::path, std::string> sidecar();

// Replaces this process by the command-line program with these arguments
// (the first is "mcp"); returns only on failure, with the text to print.
std::string run_cli(const std::vector<std::string>& args);

// The command an AI client should run: APPIMAGE when it names an existing
// executable file, else the command-line program, else "ostrel".
std::string own_command(const ostrel::Expected<fs::path, std::string>& cli);

// The McpCommand record: os, command, args, version, error, transient.
Json resolve_command();
bool transient(std::string path);

// One entry as a client has it registered.
struct Entry {
    std::string command;
    std::optional<std::vector<std::string>> args;
};
ostrel::Expected<std::optional<Entry>, std::string> json_entry(const fs::path& file);
ostrel::Expected<std::optional<Entry>, std::string> toml_entry(const fs::path& file);

// The configuration files of each client.
fs::path claude_code_file();
// The files, and whether Claude Desktop seems installed.
std::pair<std::vector<fs::path>, bool> claude_desktop_files();
fs::path codex_file();

// The three ClientStatus records, compared with this command.
Json status(const std::string& command);

// The entry of `command` with the arguments ["mcp"], or its removal, in a
// file's text (the file names it in messages): the new text, or none when
// nothing changes.
using Edited = ostrel::Expected<std::optional<std::string>, std::string>;
Edited edit_json_text(const fs::path& file, std::string_view text, const std::optional<std::string>& command);
Edited edit_toml_text(const fs::path& file, std::string_view text, const std::optional<std::string>& command);
// The same on the file itself.
ostrel::Expected<void, std::string> edit_json(const fs::path& file, const std::optional<std::string>& command);
ostrel::Expected<void, std::string> edit_toml(const fs::path& file, const std::optional<std::string>& command);

// Adds (or removes) the entry in one client's files; the files edited.
ostrel::Expected<std::vector<std::string>, std::string> set(const std::string& client, const std::string& command,
                                                            bool add);

// Backs the file up beside it ("{}.velmora.bak", same mode) and replaces
// it in one step.
ostrel::Expected<void, std::string> replace_file(const fs::path& path, std::string_view content);

}  // namespace velmora::mcp_clients
