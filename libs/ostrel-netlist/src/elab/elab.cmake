target_sources(ostrel_netlist PRIVATE
  src/elab/circuit.cpp src/elab/frame.cpp src/elab/load.cpp src/elab/build.cpp
  src/elab/devices.cpp src/elab/semi.cpp src/elab/dialect.cpp src/elab/models.cpp src/elab/sources.cpp src/elab/controlled.cpp src/elab/machine.cpp src/elab/directives.cpp src/elab/elaborate.cpp
  src/elab/prepare.cpp)
ostrel_tests(ostrel_netlist_elab_tests
  SOURCES
    tests/elab/circuit_test.cpp tests/elab/frame_test.cpp tests/elab/load_test.cpp
    tests/elab/directives_test.cpp tests/elab/build_test.cpp tests/elab/elaborate_test.cpp
    tests/elab/digital_block_test.cpp tests/elab/corpus_test.cpp tests/elab/sources_test.cpp tests/elab/controlled_test.cpp tests/elab/machine_test.cpp tests/elab/models_test.cpp tests/elab/semi_test.cpp
    tests/elab/prepare_test.cpp tests/elab/held_test.cpp
  DEPS ostrel_netlist)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_netlist_elab_fuzz fuzz/elab_fuzz.cpp DEPS ostrel_netlist)
  ostrel_fuzzer(ostrel_netlist_prep_fuzz fuzz/prep_fuzz.cpp DEPS ostrel_netlist)
endif()
