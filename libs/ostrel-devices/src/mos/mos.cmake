# MOSFETs of the classic SPICE levels: channel equations, charges, the model
# card and the group.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos_eq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos_charge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos.cpp)
ostrel_devices_tests(ostrel_devices_mos_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/mos_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/channel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/charge_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_mos_fuzz ${OSTREL_DEVICES_FUZZ}/mos_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_mos_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
  ostrel_fuzzer(ostrel_devices_moseq_fuzz ${OSTREL_DEVICES_FUZZ}/moseq_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_moseq_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
if(OSTREL_TESTS)
  # The example circuits, whatever folder the tests run in.
  target_compile_definitions(ostrel_devices_mos_tests PRIVATE OSTREL_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
endif()
# The equations, charges and load are the inner loop of every Newton iteration.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/mos_eq.cpp ${CMAKE_CURRENT_LIST_DIR}/mos_charge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mos.cpp PROPERTIES COMPILE_OPTIONS "${OSTREL_HOT_OPTIONS}")
