# Coupled multiconductor lines (P elements with CPL cards).
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/cpl.cpp ${CMAKE_CURRENT_LIST_DIR}/setup.cpp)
ostrel_devices_tests(ostrel_devices_cpl_tests ${CMAKE_CURRENT_LIST_DIR}/tests/cpl_test.cpp)
