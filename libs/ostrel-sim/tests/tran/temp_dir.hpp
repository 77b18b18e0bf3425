// The shared scratch folder, named as a member as these tests (and the
// transmission-line family's) use it.
#pragma once

#include "ostrel_testing/temp_dir.hpp"

struct TempDir : ostrel_testing::TempDir {
    const std::filesystem::path& path = ostrel_testing::TempDir::path();
};
