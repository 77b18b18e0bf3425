# BSIM-SOI MOSFETs: the model card, set-up, temperature and checks, the
# evaluation and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsimsoi_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsimsoi_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsimsoi_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsimsoi_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsimsoi.cpp)
ostrel_devices_tests(ostrel_devices_bsimsoi_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/bsimsoi_test.cpp)
# The evaluation is the inner loop of every Newton iteration.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bsimsoi_eval.cpp ${CMAKE_CURRENT_LIST_DIR}/bsimsoi.cpp PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
