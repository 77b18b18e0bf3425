# Hysteretic-core inductors (L elements with Hc=, Bs=, Br=).
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/chan.cpp)
ostrel_sim_tests(ostrel_sim_chan_tests ${CMAKE_CURRENT_LIST_DIR}/tests/chan_test.cpp)
