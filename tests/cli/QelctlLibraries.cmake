# qelctl loads Qt Core and Serial Port only: Gui, Widgets and Print Support come with
# qelctl-gui, which it becomes for the verbs that draw. A file qelctl links that shares a
# compile batch with a window file breaks this.
#   cmake -DREADELF=<readelf> -DPROGRAM=<qelctl> -P QelctlLibraries.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM}: ${rc}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" needed "${needed}")
message(STATUS "qelctl needs: ${needed}")
foreach(lib libQt6Core libQt6SerialPort)
  if(NOT needed MATCHES "${lib}\\.so")
    message(FATAL_ERROR "qelctl does not load ${lib}: is this the program?")
  endif()
endforeach()
foreach(lib libQt6Gui libQt6Widgets libQt6PrintSupport)
  if(needed MATCHES "${lib}\\.so")
    message(FATAL_ERROR "qelctl loads ${lib}")
  endif()
endforeach()
