# Resistors, capacitors, inductors and their couplings.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passive_r.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passive_lc.cpp)
ostrel_devices_tests(ostrel_devices_passive_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/resistor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/groups_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_linear_fuzz ${OSTREL_DEVICES_FUZZ}/linear_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_linear_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
# Resistor and capacitor loads and the capacitors' truncation estimates run
# for every device of every Newton iteration and step.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/passive_r.cpp ${CMAKE_CURRENT_LIST_DIR}/passive_lc.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
