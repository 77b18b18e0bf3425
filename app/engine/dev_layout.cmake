# Whether a build may fall back on the library folder beside the sources:
# development builds only, never a build meant for release.
function(ostrel_app_dev_layout build_type out)
  if(build_type MATCHES "^(Release|MinSizeRel)$")
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# cmake -P dev_layout.cmake: checks the rule for each build type.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(case IN ITEMS Release=OFF MinSizeRel=OFF Debug=ON RelWithDebInfo=ON)
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 type)
    list(GET case 1 want)
    ostrel_app_dev_layout("${type}" got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "build type ${type}: development layout ${got}, expected ${want}")
    endif()
  endforeach()
endif()
