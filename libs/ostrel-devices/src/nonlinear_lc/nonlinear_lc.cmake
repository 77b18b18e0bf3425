# Charge-defined capacitors and flux-defined inductors (Q= and Flux=).
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/nonlinear_lc.cpp)
ostrel_devices_tests(ostrel_devices_nonlinear_lc_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/nonlinear_lc_test.cpp)
