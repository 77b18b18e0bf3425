# End-to-end tests of the operating-point strategies over netlist text.
ostrel_sim_tests(ostrel_sim_opchain_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/opchain/opchain_test.cpp)
if(TARGET ostrel_sim_opchain_tests)
  target_include_directories(ostrel_sim_opchain_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()
