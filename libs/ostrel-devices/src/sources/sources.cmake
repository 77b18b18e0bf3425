# Independent voltage and current sources.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/sources.cpp)
ostrel_devices_tests(ostrel_devices_sources_tests ${CMAKE_CURRENT_LIST_DIR}/tests/sources_test.cpp)
