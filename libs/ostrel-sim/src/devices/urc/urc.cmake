# Uniform distributed RC lines (U elements).
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/urc.cpp)
ostrel_sim_tests(ostrel_sim_urc_tests ${CMAKE_CURRENT_LIST_DIR}/tests/urc_test.cpp)
