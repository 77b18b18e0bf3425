# Two-port network parameters of .net, computed inside the AC analysis.
target_sources(ostrel_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netparams.cpp)

ostrel_sim_tests(ostrel_sim_netparams_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/netparams/netparams_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/netparams/ac_pivot_test.cpp)
if(TARGET ostrel_sim_netparams_tests)
  target_include_directories(ostrel_sim_netparams_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis)
endif()
