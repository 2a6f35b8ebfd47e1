# The network's whole pipeline, small: the generator plays a few thousand positions, the trainer
# takes a few steps on them and writes a network file, and the engine loads that file and
# searches with it. Fails at the first step that does not do its part.
# cmake -DDATAGEN=... -DTRAINER=... -DENGINE=... -DWORK=dir -P cmake/network_pipeline.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(data "${WORK}/data-1.bin")
set(net "${WORK}/smoke.nnue")

execute_process(COMMAND "${DATAGEN}" --out "${data}" --seed 1 --nodes 300 --positions 2000 --quiet
                OUTPUT_VARIABLE report RESULT_VARIABLE status)
message("datagen: ${report}")
if(NOT status EQUAL 0 OR NOT report MATCHES "^positions ([0-9]+) ")
  message(FATAL_ERROR "datagen exited with ${status}")
endif()
file(SIZE "${data}" bytes)
math(EXPR expected "${CMAKE_MATCH_1} * 32")
if(CMAKE_MATCH_1 LESS 2000 OR NOT bytes EQUAL expected)
  message(FATAL_ERROR "datagen wrote ${bytes} bytes for ${CMAKE_MATCH_1} positions")
endif()

execute_process(COMMAND "${TRAINER}" --out "${net}" --threads 2 --steps 20 --batch 256
                        --validation 200 "${data}"
                OUTPUT_VARIABLE report RESULT_VARIABLE status)
message("train_net: ${report}")
if(NOT status EQUAL 0 OR NOT report MATCHES "steps 20;")
  message(FATAL_ERROR "train_net exited with ${status}")
endif()
file(SIZE "${net}" bytes)
if(NOT bytes EQUAL 394788)
  message(FATAL_ERROR "the network file has ${bytes} bytes")
endif()

file(WRITE "${WORK}/uci.txt"
     "uci\nsetoption name Search value strong\nsetoption name UseNetwork value true\n"
     "setoption name EvalFile value ${net}\nsetoption name OwnBook value false\n"
     "setoption name Learning value false\nposition startpos moves e2e4\ngo depth 6\n")
execute_process(COMMAND "${ENGINE}" INPUT_FILE "${WORK}/uci.txt" WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE report RESULT_VARIABLE status TIMEOUT 300)
message("engine: ${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the engine exited with ${status}")
endif()
if(NOT report MATCHES "info string network loaded: [^\n]*smoke.nnue\n")
  message(FATAL_ERROR "the engine did not load the network")
endif()
if(NOT report MATCHES "\ninfo depth [0-9]+ [^\n]*\nbestmove [a-h][1-8][a-h][1-8]")
  message(FATAL_ERROR "the engine did not search with the network")
endif()
file(REMOVE_RECURSE "${WORK}")
