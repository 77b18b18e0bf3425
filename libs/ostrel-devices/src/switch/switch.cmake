# Voltage- and current-controlled switches.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch_law.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch.cpp)
ostrel_devices_tests(ostrel_devices_switch_tests ${CMAKE_CURRENT_LIST_DIR}/tests/switch_test.cpp)
