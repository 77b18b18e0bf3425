# Voltage- and current-controlled switches.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch_law.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch.cpp)
ostrel_sim_tests(ostrel_sim_switch_tests ${CMAKE_CURRENT_LIST_DIR}/tests/switch_test.cpp)
