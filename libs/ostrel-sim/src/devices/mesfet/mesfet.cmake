# Schottky-gate FETs (Statz model).
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesfet.cpp)
ostrel_sim_tests(ostrel_sim_mesfet_tests ${CMAKE_CURRENT_LIST_DIR}/tests/mesfet_test.cpp)
