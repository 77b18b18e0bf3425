# VBIC bipolar transistors.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vbic_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vbic.cpp)
ostrel_devices_tests(ostrel_devices_vbic_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/vbic_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vbic_test.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/vbic_model.cpp PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
