// A scratch folder per test and small file helpers.
#pragma once

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_app_engine/engine.hpp"

namespace app_engine_test {

namespace fs = std::filesystem;

using ostrel_testing::TempDir;

inline void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An environment variable set (or removed) for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* v = std::getenv(name_.c_str())) old_ = v;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// An engine command that must succeed; its answer, or null after a failure.
inline ostrel_app_engine::Json ok(std::string_view cmd, ostrel_app_engine::Json args) {
    auto r = ostrel_app_engine::call(cmd, std::move(args));
    EXPECT_TRUE(r) << cmd << ": " << (r ? "" : r.error().message());
    return r ? *r : ostrel_app_engine::Json();
}

}  // namespace app_engine_test
