# Vertical power MOSFETs with their body diode.
target_sources(ostrel_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdmos.cpp)
ostrel_sim_tests(ostrel_sim_vdmos_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vdmos_test.cpp)
