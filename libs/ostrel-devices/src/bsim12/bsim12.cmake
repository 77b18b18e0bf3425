# BSIM1 and BSIM2 MOSFETs: the model cards, the two models' equations and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim12_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim12_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim12.cpp)
ostrel_devices_tests(ostrel_devices_bsim12_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/bsim12_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_bsim12_fuzz ${OSTREL_DEVICES_FUZZ}/bsim12_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_bsim12_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
