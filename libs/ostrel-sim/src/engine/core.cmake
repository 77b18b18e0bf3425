target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../ctx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../devices/mod.cpp)

ostrel_tests(ostrel_sim_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/ctx_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/error_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/core/params_test.cpp
  DEPS ostrel_sim)
