# Current probes on subcircuit pins, inserted by engine construction.
target_sources(ostrel_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family.cpp ${CMAKE_CURRENT_LIST_DIR}/ammeter.cpp)
