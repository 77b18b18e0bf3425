# Vertical power MOSFETs with their body diode.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos.cpp)
ostrel_sim_tests(ostrel_sim_vdmos_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_power_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/power_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_power_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
endif()
