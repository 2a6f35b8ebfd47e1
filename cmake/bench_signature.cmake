# Runs bench at one depth and fails unless it exits 0 and prints the expected signature line.
# cmake -DBENCH=path/to/bench -DDEPTH=6 -DSIGNATURE=N [-DMODE=strong] -P cmake/bench_signature.cmake
# (N from CMakeLists.txt; MODE classic, the default, strong or strong-handwritten).
# With -DEMULATOR=path/to/qemu-x86_64 -DEMULATOR_CPU=model, bench runs on that emulated processor.
if(EMULATOR)
  set(launch "${EMULATOR}" -cpu "${EMULATOR_CPU}")
endif()
if(NOT MODE)
  set(MODE classic)
endif()
execute_process(COMMAND ${launch} "${BENCH}" "${DEPTH}" "${MODE}" OUTPUT_VARIABLE report
                RESULT_VARIABLE status)
message("${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench ${DEPTH} ${MODE} exited with ${status}")
endif()
if(NOT report MATCHES "(^|\n)signature ${SIGNATURE}\n")
  message(FATAL_ERROR "bench ${DEPTH} ${MODE}: the signature is not ${SIGNATURE}")
endif()
