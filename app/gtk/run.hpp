#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gtk_shell.hpp"

namespace velmora {

// Runs the program with its arguments (program name first) until the main
// window closes; `started`, when given, is called once the window exists.
// The exit code: 0, or 1 when no window could be opened.
// Every window of the program shows the program's mark: the 32 by 32
// default icon.
void set_window_icon();

int run(std::vector<std::string> args, const std::function<void(GtkShell&, App&)>& started = {});

}  // namespace velmora
