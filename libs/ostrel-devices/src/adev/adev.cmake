# Special-function A-devices: gates, flip-flops, counter, phase detector,
# sample-and-hold, varistor, modulator and OTA.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adev_time.cpp)
ostrel_devices_tests(ostrel_devices_adev_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/adev_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/circuit_test.cpp)
