# Runs bench at one depth and fails unless it exits 0 and prints the expected signature line.
# cmake -DBENCH=path/to/bench -DDEPTH=6 -DSIGNATURE=924850 -P cmake/bench_signature.cmake
# With -DEMULATOR=path/to/qemu-x86_64 -DEMULATOR_CPU=model, bench runs on that emulated processor.
if(EMULATOR)
  set(launch "${EMULATOR}" -cpu "${EMULATOR_CPU}")
endif()
execute_process(COMMAND ${launch} "${BENCH}" "${DEPTH}" OUTPUT_VARIABLE report RESULT_VARIABLE status)
message("${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench ${DEPTH} exited with ${status}")
endif()
if(NOT report MATCHES "(^|\n)signature ${SIGNATURE}\n")
  message(FATAL_ERROR "bench ${DEPTH}: the signature is not ${SIGNATURE}")
endif()
