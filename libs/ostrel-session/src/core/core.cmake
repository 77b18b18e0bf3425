target_sources(ostrel_session PRIVATE src/core/diag.cpp src/core/run.cpp src/core/config.cpp)
# The built-in symbol library is also found from the source tree a program was
# built from, so programs run from the build folder find it.
set_property(SOURCE src/core/config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  OSTREL_SESSION_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
ostrel_tests(ostrel_session_core_tests
  SOURCES tests/core/diag_test.cpp tests/core/run_test.cpp tests/core/config_test.cpp
  DEPS ostrel_session)
