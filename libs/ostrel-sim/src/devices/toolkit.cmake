# Dual numbers, stamping kernel, junction helpers, model-check formatting,
# behavioural sources and switches.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/junction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch_law.cpp
  ${CMAKE_CURRENT_LIST_DIR}/behavioral.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim_common.cpp)
ostrel_tests(ostrel_sim_toolkit_tests
  SOURCES tests/toolkit/ad_test.cpp tests/toolkit/junction_test.cpp tests/toolkit/bsim_common_test.cpp
    tests/toolkit/kernel_test.cpp
    tests/toolkit/behavioral_test.cpp
    tests/toolkit/switch_test.cpp
    tests/toolkit/netlist_test.cpp
  DEPS ostrel_sim)
if(OSTREL_TESTS)
  target_include_directories(ostrel_sim_toolkit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_SOURCE_DIR}/src/engine ${CMAKE_CURRENT_SOURCE_DIR}/tests/core)
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_toolkit_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/toolkit_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_toolkit_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../engine
                             ${CMAKE_CURRENT_LIST_DIR}/../../tests/core)
endif()
