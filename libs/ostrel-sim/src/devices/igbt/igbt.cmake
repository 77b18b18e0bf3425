# Insulated-gate bipolar transistors.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igbt_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igbt.cpp)
ostrel_sim_tests(ostrel_sim_igbt_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/igbt_test.cpp)
