# The training run of the profile-guided build: runs the instrumented bench, which writes the
# profile, and touches the stamp that the profiled objects depend on. Nothing is done while the
# stamp is newer than the bench, so a build with nothing to do stays one.
# cmake -DBENCH=pgo-training/bench -DDEPTH=6 -DPROFILE_DIR=pgo-profile -DSTAMP=pgo-profile.stamp
#       -P cmake/pgo_train.cmake
if(EXISTS "${STAMP}" AND NOT "${BENCH}" IS_NEWER_THAN "${STAMP}")
  return()
endif()
# Counts from an earlier bench would be merged into the new ones.
file(REMOVE_RECURSE "${PROFILE_DIR}")
message(STATUS "Profile training run: bench ${DEPTH}")
execute_process(COMMAND "${BENCH}" "${DEPTH}" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the profile training run (${BENCH} ${DEPTH}) exited with ${status}")
endif()
file(GLOB profiles "${PROFILE_DIR}/*.gcda")
if(NOT profiles)
  message(FATAL_ERROR "the profile training run wrote no profile into ${PROFILE_DIR}")
endif()
file(TOUCH "${STAMP}")
