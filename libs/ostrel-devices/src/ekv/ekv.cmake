# EKV MOSFETs: the model card, the channel and charge equations and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ekv_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ekv.cpp)
ostrel_devices_tests(ostrel_devices_ekv_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/ekv_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ekv_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_ekv_fuzz ${OSTREL_DEVICES_FUZZ}/ekv_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_ekv_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
