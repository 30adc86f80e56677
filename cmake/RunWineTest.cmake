# Runs a Qt Test program of the Windows build under Wine and prints its log. A Windows program
# without a console sends Qt Test's output to the debugger, so CTest would show nothing of a
# failure; the log goes to a file instead, printed here.
#   cmake -DRUN=<wine-run.sh> -DTEST=<program.exe> -DLOG=<file> -P RunWineTest.cmake
get_filename_component(dir ${LOG} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${LOG})
# Wine reads a Unix path as one on drive Z:.
execute_process(COMMAND ${RUN} ${TEST} -o "Z:${LOG},txt" RESULT_VARIABLE rc)
if(EXISTS ${LOG})
  file(READ ${LOG} text)
  message("${text}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST}: ${rc}")
endif()
