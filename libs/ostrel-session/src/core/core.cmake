target_sources(ostrel_session PRIVATE src/core/diag.cpp src/core/run.cpp)
ostrel_tests(ostrel_session_core_tests
  SOURCES tests/core/diag_test.cpp tests/core/run_test.cpp
  DEPS ostrel_session)
