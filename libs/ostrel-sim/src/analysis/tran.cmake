target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/steady.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tran_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tran.cpp)
target_link_libraries(ostrel_sim PUBLIC ostrel_units)
ostrel_tests(ostrel_sim_tran_tests
  SOURCES tests/tran/steady_test.cpp tests/tran/tran_step_test.cpp tests/tran/state_test.cpp
          tests/tran/loop_test.cpp tests/tran/tran_test.cpp
  DEPS ostrel_sim)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_state_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/state_fuzz.cpp DEPS ostrel_sim)
endif()
if(TARGET ostrel_sim_tran_tests)
  target_include_directories(ostrel_sim_tran_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../engine ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
# The predictor runs over every unknown of every step.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tran_step.cpp PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
