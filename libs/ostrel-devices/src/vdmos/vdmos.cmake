# Vertical power MOSFETs with their body diode.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos.cpp)
ostrel_devices_tests(ostrel_devices_vdmos_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_power_fuzz ${OSTREL_DEVICES_FUZZ}/power_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_power_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
