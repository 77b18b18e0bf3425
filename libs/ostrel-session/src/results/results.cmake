# Results reader, queries, SQLite export and PNG plots.
find_package(SQLite3 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)

target_sources(ostrel_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../plot/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../plot/plot.cpp)
target_link_libraries(ostrel_session PRIVATE SQLite::SQLite3 PNG::PNG)

ostrel_tests(ostrel_session_results_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/results_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/export_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/plot_test.cpp
  DEPS ostrel_session SQLite::SQLite3 PNG::PNG ZLIB::ZLIB)

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_session_results_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../fuzz/results_fuzz.cpp DEPS ostrel_session)
endif()
