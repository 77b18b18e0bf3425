# HiSIM-HV MOSFETs: the parameter records, the setup and temperature
# preparation and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_temp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_charge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv.cpp)
ostrel_devices_tests(ostrel_devices_hisimhv_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/hisimhv_setup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/hisimhv_util_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/hisimhv_eval_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/hisimhv_load_test.cpp)
# The evaluation and the load are the inner loop of every Newton iteration.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv_charge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hisimhv.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
