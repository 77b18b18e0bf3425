# Behavioural sources (B elements and expression-valued R, I, E, F, G, H).
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/behavioral.cpp)
ostrel_sim_tests(ostrel_sim_behavioral_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/behavioral_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/netlist_test.cpp)
