# State machines of .machine blocks.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/machine.cpp)
ostrel_sim_tests(ostrel_sim_machine_tests ${CMAKE_CURRENT_LIST_DIR}/tests/machine_test.cpp)
