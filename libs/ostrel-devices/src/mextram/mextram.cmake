# Mextram bipolar transistors.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mextram_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mextram.cpp)
ostrel_devices_tests(ostrel_devices_mextram_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/mextram_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/mextram_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_mextram_fuzz ${OSTREL_DEVICES_FUZZ}/mextram_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_mextram_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
