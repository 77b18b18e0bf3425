# Uniform distributed RC lines (U elements).
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/urc.cpp)
ostrel_devices_tests(ostrel_devices_urc_tests ${CMAKE_CURRENT_LIST_DIR}/tests/urc_test.cpp)
