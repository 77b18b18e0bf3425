# Resistors, capacitors, inductors and their couplings.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passive_r.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passive_lc.cpp)
ostrel_sim_tests(ostrel_sim_passive_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/resistor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/groups_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_linear_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/linear_fuzz.cpp DEPS ostrel_sim)
endif()
# Resistor and capacitor loads and the capacitors' truncation estimates run
# for every device of every Newton iteration and step.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/passive_r.cpp ${CMAKE_CURRENT_LIST_DIR}/passive_lc.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
