# Junction FETs.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jfet_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jfet.cpp)
ostrel_devices_tests(ostrel_devices_jfet_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/jfet_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/jfet_test.cpp)
# The load is the inner loop of every Newton iteration.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/jfet.cpp PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
