# Shunt capacitances of the cshunt options.
target_sources(ostrel_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shunt.cpp)
