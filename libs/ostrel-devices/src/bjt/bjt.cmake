# Gummel-Poon bipolar transistors.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bjt_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bjt_hand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bjt.cpp)
ostrel_devices_tests(ostrel_devices_bjt_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/bjt_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/bjt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/simulate_test.cpp)
# The evaluation and load are the inner loop of every Newton iteration.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bjt_hand.cpp ${CMAKE_CURRENT_LIST_DIR}/bjt.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
