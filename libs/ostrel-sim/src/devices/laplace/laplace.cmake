# Laplace transfer elements (E, G and B elements with Laplace=).
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/realize.cpp ${CMAKE_CURRENT_LIST_DIR}/laplace.cpp)
ostrel_sim_tests(ostrel_sim_laplace_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/transfer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/realize_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/group_test.cpp)
