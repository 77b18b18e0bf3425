target_sources(ostrel_session PRIVATE src/kicad/bundle.cpp src/kicad/names.cpp src/kicad/standins.cpp
  src/kicad/link.cpp src/kicad/testbench.cpp src/kicad/import.cpp)
ostrel_tests(ostrel_session_kicad_tests
  SOURCES tests/kicad/bundle_test.cpp tests/kicad/standins_test.cpp tests/kicad/import_test.cpp
  DEPS ostrel_session)
if(OSTREL_TESTS)
  target_compile_definitions(ostrel_session_kicad_tests PRIVATE
    OSTREL_KICAD_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/kicad/data")
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_session_bundle_fuzz fuzz/bundle_fuzz.cpp DEPS ostrel_session)
endif()
