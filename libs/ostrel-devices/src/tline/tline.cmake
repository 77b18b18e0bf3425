# Lossless transmission lines (T elements).
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/tline.cpp)
ostrel_devices_tests(ostrel_devices_tline_tests ${CMAKE_CURRENT_LIST_DIR}/tests/tline_test.cpp)
