/*
 * Compiles the included charge header and registers one test that always succeeds.
 */
#include <gtest/gtest.h>

#include "devices/mos_charge.hpp"

namespace {

TEST(MosCharge, Placeholder) { SUCCEED(); }

}  // namespace
