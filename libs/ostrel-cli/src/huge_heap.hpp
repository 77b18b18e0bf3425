// The heap of the `ostrel` program on transparent huge pages.
#pragma once

namespace ostrel_cli {

// From now on the heap asks for huge pages as it grows. Called once, before
// a simulation; other commands keep the heap as it is.
void prefer_huge_pages();

}  // namespace ostrel_cli
