# Junction diodes.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diode_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diode.cpp)
ostrel_devices_tests(ostrel_devices_diode_tests ${CMAKE_CURRENT_LIST_DIR}/tests/diode_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_diobjt_fuzz ${OSTREL_DEVICES_FUZZ}/diobjt_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_diobjt_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
