# BSIM4 MOSFETs: the parameter records, setup, temperature pass with the
# diffusion geometry and checks, the evaluation and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_temp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim4.cpp)
ostrel_devices_tests(ostrel_devices_bsim4_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/bsim4_test.cpp)
# The evaluation and the group's scatter of its stamp are the inner loop
# of every Newton iteration. The dual numbers gain from being paired into
# vector operations wherever possible; none of these options changes a
# result.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bsim4_load.cpp ${CMAKE_CURRENT_LIST_DIR}/bsim4.cpp
  PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
