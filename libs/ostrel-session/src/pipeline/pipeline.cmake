target_sources(ostrel_session PRIVATE src/pipeline/prep.cpp)
ostrel_tests(ostrel_session_pipeline_tests
  SOURCES tests/pipeline/prep_test.cpp
  DEPS ostrel_session)
