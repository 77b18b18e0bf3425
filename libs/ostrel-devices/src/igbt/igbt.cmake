# Insulated-gate bipolar transistors.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igbt_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igbt.cpp)
ostrel_devices_tests(ostrel_devices_igbt_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/igbt_test.cpp)
