# Measurements (.meas): expression language, statement parser, evaluator,
# log text and the SQLite measurement database. Included from the library's
# CMakeLists.txt.
find_package(SQLite3 REQUIRED)

target_sources(ostrel_wave PRIVATE
  src/meas/builtins.cpp
  src/meas/db.cpp
  src/meas/eval.cpp
  src/meas/expr_eval.cpp
  src/meas/expr_parse.cpp
  src/meas/format.cpp
  src/meas/parse.cpp
  src/meas/report.cpp
  src/meas/series.cpp
  src/meas/text.cpp
  src/meas/values.cpp)
target_link_libraries(ostrel_wave PUBLIC ostrel_expr ostrel_units PRIVATE SQLite::SQLite3)

ostrel_tests(ostrel_wave_meas_tests
  SOURCES
    tests/meas/expr_test.cpp
    tests/meas/parse_test.cpp
    tests/meas/eval_test.cpp
    tests/meas/report_test.cpp
  DEPS ostrel_wave SQLite::SQLite3)

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_wave_meas_fuzz fuzz/meas_fuzz.cpp DEPS ostrel_wave)
endif()
