# Laplace transfer elements (E, G and B elements with Laplace=).
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/realize.cpp ${CMAKE_CURRENT_LIST_DIR}/laplace.cpp)
ostrel_devices_tests(ostrel_devices_laplace_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/transfer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/realize_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/group_test.cpp)
if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_devices_laplace_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/laplace_fuzz.cpp DEPS ostrel_sim)
  target_include_directories(ostrel_devices_laplace_fuzz PRIVATE ${OSTREL_DEVICES_TEST_INCLUDES})
endif()
