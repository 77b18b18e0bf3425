# Behavioural sources (B elements and expression-valued R, I, E, F, G, H).
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/behavioral.cpp)
ostrel_devices_tests(ostrel_devices_behavioral_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/behavioral_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/netlist_test.cpp)
