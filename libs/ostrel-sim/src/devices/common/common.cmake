# What the device families share: the group interface's defaults and model
# parameter lookup, dual numbers, the stamping kernel, junction helpers and
# the model-check formatting of the BSIM codes.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/junction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bsim_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../registry.cpp)
ostrel_sim_tests(ostrel_sim_common_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/ad_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/junction_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/bsim_common_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/kernel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/instance_params_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/param_tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/registry_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_toolkit_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/toolkit_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_toolkit_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../.. ${CMAKE_CURRENT_LIST_DIR}/../../engine
                             ${CMAKE_CURRENT_LIST_DIR}/../../../tests/core)
endif()
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_sim_families_fuzz ${CMAKE_CURRENT_LIST_DIR}/../../../fuzz/families_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_sim_families_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../.. ${CMAKE_CURRENT_LIST_DIR}/../../engine)
endif()
