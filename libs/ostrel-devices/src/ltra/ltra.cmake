# Lossy transmission lines (O elements with LTRA cards, Y elements with TXL cards).
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/ltra.cpp ${CMAKE_CURRENT_LIST_DIR}/txl.cpp)
ostrel_devices_tests(ostrel_devices_ltra_tests ${CMAKE_CURRENT_LIST_DIR}/tests/ltra_test.cpp)
