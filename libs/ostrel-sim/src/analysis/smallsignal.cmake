# Small-signal analyses: AC sweeps, noise, transfer function, two-port parameters.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tf.cpp)
if(OSTREL_TEST_HOOKS)
  # Only the spread sweep's source and its test see the hook.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ac.cpp PROPERTIES COMPILE_DEFINITIONS OSTREL_TEST_HOOKS)
endif()

ostrel_sim_tests(ostrel_sim_ac_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/ac/ac_test.cpp)
if(TARGET ostrel_sim_ac_tests)
  target_link_libraries(ostrel_sim_ac_tests PRIVATE TBB::tbb)
  target_include_directories(ostrel_sim_ac_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis)
  if(OSTREL_TEST_HOOKS)
    target_compile_definitions(ostrel_sim_ac_tests PRIVATE OSTREL_TEST_HOOKS)
  endif()
endif()
