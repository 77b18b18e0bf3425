target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/newton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/op.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split.cpp)
# The Newton loop's own work per iteration (convergence test, refinement)
# runs as often as the device loads.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/newton.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")

ostrel_tests(ostrel_sim_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/ctx_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/error_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/params_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/topology_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/split_test.cpp
  DEPS ostrel_sim)
if(TARGET ostrel_sim_core_tests)
  target_include_directories(ostrel_sim_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
endif()

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_engine_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/engine_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_engine_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..
                             ${CMAKE_CURRENT_LIST_DIR}/../../tests/core ${PROJECT_SOURCE_DIR}/libs/ostrel-devices/tests)
endif()
