# Lossless transmission lines (T elements).
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/tline.cpp)
ostrel_sim_tests(ostrel_sim_tline_tests ${CMAKE_CURRENT_LIST_DIR}/tests/tline_test.cpp)
