target_sources(ostrel_session PRIVATE src/pipeline/measure.cpp src/pipeline/design.cpp src/pipeline/log.cpp src/pipeline/listing.cpp src/pipeline/live.cpp src/pipeline/letting_go.cpp src/pipeline/pipeline.cpp src/pipeline/outputs.cpp src/pipeline/run_state.cpp src/pipeline/sheet_rules.cpp)
ostrel_tests(ostrel_session_pipeline_tests
  SOURCES tests/pipeline/design_test.cpp tests/pipeline/library_test.cpp tests/pipeline/log_test.cpp tests/pipeline/listing_test.cpp tests/pipeline/live_test.cpp tests/pipeline/ngspice_test.cpp tests/pipeline/pipeline_test.cpp
  DEPS ostrel_session)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_session_prep_fuzz fuzz/prep_fuzz.cpp DEPS ostrel_session)
endif()
