# The netlist dialect the web interface's reference reads. Two modes:
#   -DENGINE=<velmora-engine> -DOUT=<file>: writes `velmora-engine dialect`
#     to the file (through a temporary name, so a failed run leaves none);
#   -DGENERATED=<file> -DCOPY=<file>: fails when the interface's copy is not
#     the engine's answer, saying how to refresh it.
if(DEFINED ENGINE)
  execute_process(COMMAND ${ENGINE} dialect OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE ${OUT}.tmp)
    message(FATAL_ERROR "velmora-engine dialect failed: ${err}")
  endif()
  file(RENAME ${OUT}.tmp ${OUT})
else()
  if(NOT EXISTS ${COPY})
    message(FATAL_ERROR "${COPY} is missing: build the target refresh_dialect and commit the file")
  endif()
  file(READ ${GENERATED} engine_text)
  file(READ ${COPY} copy_text)
  if(NOT engine_text STREQUAL copy_text)
    message(FATAL_ERROR "${COPY} is not the engine's dialect (${GENERATED}): the device families or the option rows "
                        "changed; build the target refresh_dialect (cmake --build build --target refresh_dialect) "
                        "and commit the file")
  endif()
endif()
