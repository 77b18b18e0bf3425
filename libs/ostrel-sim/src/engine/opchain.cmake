# End-to-end tests of the operating-point strategies over netlist text.
ostrel_tests(ostrel_sim_opchain_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/opchain/opchain_test.cpp
  DEPS ostrel_sim)
if(TARGET ostrel_sim_opchain_tests)
  target_include_directories(ostrel_sim_opchain_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()
