# Frequency-response analysers (@ elements) and their results.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/fra_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fra_group.cpp ${CMAKE_CURRENT_LIST_DIR}/fra_results.cpp)
ostrel_devices_tests(ostrel_devices_fra_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/plan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/results_test.cpp)
