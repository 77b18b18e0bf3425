# Capacitors, inductors and couplings, controlled sources, current probes,
# shunt capacitors, initial-condition holds and the DC sweep.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/passive_lc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controlled.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ammeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shunt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ichold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linear_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../analysis/dc_sweep.cpp)
ostrel_tests(ostrel_sim_linear_tests
  SOURCES
    tests/linear/groups_test.cpp
    tests/linear/dc_sweep_test.cpp
  DEPS ostrel_sim)
if(TARGET ostrel_sim_linear_tests)
  target_include_directories(ostrel_sim_linear_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_linear_fuzz fuzz/linear_fuzz.cpp DEPS ostrel_sim)
endif()
