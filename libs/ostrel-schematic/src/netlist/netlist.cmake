target_sources(ostrel_schematic PRIVATE
  src/library/library.cpp
  src/netlist/connectivity.cpp
  src/netlist/element.cpp
  src/netlist/netlist.cpp)
target_link_libraries(ostrel_schematic PRIVATE ostrel_units)
ostrel_tests(ostrel_schematic_netlist_tests
  SOURCES tests/library/library_test.cpp tests/netlist/connectivity_test.cpp tests/netlist/netlist_test.cpp
          tests/netlist/corpus_pins_test.cpp tests/netlist/corpus_netlist_test.cpp
  DEPS ostrel_schematic)
if(OSTREL_FUZZ)
  ostrel_fuzzer(fuzz_schematic_netlist fuzz/fuzz_netlist.cpp DEPS ostrel_schematic)
  target_compile_definitions(fuzz_schematic_netlist PRIVATE OSTREL_SYM_DIR="${PROJECT_SOURCE_DIR}/library/sym")
endif()
if(TARGET ostrel_schematic_netlist_tests)
  target_compile_definitions(ostrel_schematic_netlist_tests PRIVATE OSTREL_SYM_DIR="${PROJECT_SOURCE_DIR}/library/sym")
endif()
if(TARGET ostrel_schematic_netlist_tests AND TARGET ostrel_netlist)
  target_link_libraries(ostrel_schematic_netlist_tests PRIVATE ostrel_netlist)
  target_compile_definitions(ostrel_schematic_netlist_tests PRIVATE OSTREL_HAVE_NETLIST_PARSER=1)
endif()
