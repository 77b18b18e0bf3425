# Junction diodes.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diode_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diode.cpp)
ostrel_sim_tests(ostrel_sim_diode_tests ${CMAKE_CURRENT_LIST_DIR}/tests/diode_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_diobjt_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/diobjt_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_diobjt_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
endif()
