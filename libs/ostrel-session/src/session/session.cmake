# The session core: documents, edit operations with undo, redo and the
# operation log, events, simulation jobs and document queries.
target_sources(ostrel_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ops_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ops_apply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queries.cpp)

ostrel_tests(ostrel_session_session_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/session/ops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/session/session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/session/keeper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/session/current_test.cpp
  DEPS ostrel_session)
if(OSTREL_TESTS)
  target_compile_definitions(ostrel_session_session_tests PRIVATE
    OSTREL_SESSION_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../../tests/session/data")
endif()

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_session_ops_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/ops_fuzz.cpp DEPS ostrel_session)
endif()
