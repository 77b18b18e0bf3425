# The event-driven logic kernel, its primitives and the digital group that
# runs .digital blocks beside the analog engine.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/prims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/construct.cpp)
ostrel_devices_tests(ostrel_devices_digital_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/kernel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/prims_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/group_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/circuit_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_digital_fuzz ${OSTREL_DEVICES_FUZZ}/digital_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_digital_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
