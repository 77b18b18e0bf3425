# Independent voltage and current sources.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/sources.cpp)
ostrel_sim_tests(ostrel_sim_sources_tests ${CMAKE_CURRENT_LIST_DIR}/tests/sources_test.cpp)
