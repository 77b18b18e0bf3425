# Hysteretic-core inductors (L elements with Hc=, Bs=, Br=).
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/chan.cpp)
ostrel_devices_tests(ostrel_devices_chan_tests ${CMAKE_CURRENT_LIST_DIR}/tests/chan_test.cpp)
