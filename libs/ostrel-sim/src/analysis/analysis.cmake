# The analysis dispatch, the output plan and the stepped runs.
find_package(TBB REQUIRED)
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dc_sweep.cpp)
target_link_libraries(ostrel_sim PRIVATE TBB::tbb)

ostrel_sim_tests(ostrel_sim_analysis_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis/output_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis/simulate_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/dc_sweep/dc_sweep_test.cpp)

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_run_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.cpp DEPS ostrel_sim)
endif()
