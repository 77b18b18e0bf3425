# BSIM3v3 MOSFETs: the model card, set-up, temperature and binning, checks, evaluation and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim3_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim3_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim3.cpp)
ostrel_devices_tests(ostrel_devices_bsim3_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/bsim3_test.cpp)
# The evaluation is the inner loop of every Newton iteration, and the
# group's step estimate runs on the engine's thread at every time point;
# without errno the square roots are single instructions, and the dual
# numbers gain from being paired into vector operations wherever possible.
# None of these options changes a result.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bsim3_eval.cpp ${CMAKE_CURRENT_LIST_DIR}/bsim3.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
