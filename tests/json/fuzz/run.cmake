# The fuzz target's own clang build (sanitised), and its brief run for a fixed number of inputs
# seeded from the committed corpus. New inputs go to a scratch folder, never the corpus.
# -DSTEP=build (part of the normal build) or -DSTEP=run (the CTest test); -DSRC, -DBIN, -DCLANGXX, -DRUNS.
if(STEP STREQUAL "build")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja -DCMAKE_CXX_COMPILER=${CLANGXX}
                          -DCMAKE_BUILD_TYPE=
                  RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "configuring the fuzz build failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} -j3 RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "building the fuzz target failed")
  endif()
  return()
endif()

file(REMOVE_RECURSE ${BIN}/corpus-new)
file(MAKE_DIRECTORY ${BIN}/corpus-new)
execute_process(COMMAND ${BIN}/json_fuzz -runs=${RUNS} -seed=1 -max_len=4096 -timeout=10 ${BIN}/corpus-new ${SRC}/corpus
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the fuzz target failed (exit ${rc})")
endif()
