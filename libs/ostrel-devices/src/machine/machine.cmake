# State machines of .machine blocks.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/machine.cpp)
ostrel_devices_tests(ostrel_devices_machine_tests ${CMAKE_CURRENT_LIST_DIR}/tests/machine_test.cpp)
