// Velmora: the desktop program. Opens the window with the stored page and
// hands it the files named on the command line; a later start hands its
// files to the running program and ends.
#include "run.hpp"

int main(int argc, char** argv) { return velmora::run(std::vector<std::string>(argv, argv + argc)); }
