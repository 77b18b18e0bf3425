# Resistors, independent sources, the analysis dispatch, the operating point,
# the output plan and the stepped runs.
find_package(TBB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../devices/passive_r.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../devices/sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulate.cpp)
target_link_libraries(ostrel_sim PRIVATE TBB::tbb ICU::uc)

ostrel_tests(ostrel_sim_rvi_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/rvi/output_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/rvi/resistor_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/rvi/sources_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/rvi/simulate_test.cpp
  DEPS ostrel_sim)
if(TARGET ostrel_sim_rvi_tests)
  target_include_directories(ostrel_sim_rvi_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_run_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.cpp DEPS ostrel_sim)
endif()
