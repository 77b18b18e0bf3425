# Schottky-gate FETs (Statz model).
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesfet.cpp)
ostrel_devices_tests(ostrel_devices_mesfet_tests ${CMAKE_CURRENT_LIST_DIR}/tests/mesfet_test.cpp)
