# Where the installed program's files go, and the packages built from them.
#
# Linux: the FHS layout under CMAKE_INSTALL_PREFIX (bin, share/ruxs4-qel/help, the desktop
# entry, icons, MIME type, AppStream metainfo, man pages, bash completion, the udev rule).
# Windows: everything beside the program in one folder, as a Windows program is laid out.
include(GNUInstallDirs)

set(QEL_DATA_SUBDIR ${CMAKE_INSTALL_DATADIR}/ruxs4-qel)

install(TARGETS ruxs4-qel qelctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # qelctl runs its drawing verbs (print) in this second program (src/cli/CMakeLists.txt).
  install(TARGETS qelctl-gui RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/ruxs4-qel)

  # A stripped install (the package's) also drops the compiler's notes, as Debian's own
  # packages do; strip alone keeps them.
  install(CODE "set(QEL_STRIP \"${CMAKE_STRIP}\")
    set(QEL_PROGRAMS ${CMAKE_INSTALL_BINDIR}/ruxs4-qel ${CMAKE_INSTALL_BINDIR}/qelctl
                     ${CMAKE_INSTALL_LIBEXECDIR}/ruxs4-qel/qelctl-gui)")
  install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP AND QEL_STRIP)
      foreach(program IN LISTS QEL_PROGRAMS)
        execute_process(COMMAND ${QEL_STRIP} --remove-section=.comment --remove-section=.note
                                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}" RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR "could not strip ${program}")
        endif()
      endforeach()
    endif()
  ]])
endif()

# The installed program finds its help through this path from its own folder, so the
# installed tree can move (a package unpacked elsewhere) and still find it.
file(RELATIVE_PATH QEL_HELP_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/ruxs4-qel/help)
# On the one file that uses it, not the whole library: qelctl shares the library's precompiled
# header, which is only used where the macros it was made with are the same.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/HelpWindow.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QEL_HELP_FROM_BINDIR="${QEL_HELP_FROM_BINDIR}")

if(WIN32)
  # Help is looked up beside the program there.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_BINDIR}/help)

  # What windeployqt would gather: Qt's DLLs and the MinGW runtime beside the programs, and
  # the plugins in the folders Qt looks for beside its program (platforms/, styles/).
  foreach(module Core Gui Widgets PrintSupport SerialPort)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  install(FILES ${QEL_MINGW_RUNTIME} DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(plugin platforms:QWindowsIntegrationPlugin styles:QWindowsVistaStylePlugin)
    string(REPLACE ":" ";" plugin "${plugin}")
    list(GET plugin 0 folder)
    list(GET plugin 1 target)
    if(TARGET Qt6::${target})
      install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
    elseif(NOT target STREQUAL "QWindowsVistaStylePlugin")
      message(FATAL_ERROR "Qt for Windows has no ${target}: the installed program could not start")
    endif()
  endforeach()
else()
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${QEL_DATA_SUBDIR}/help)

  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/ruxs4-qel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/png/ruxs4-qel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ruxs4-qel.png)
  endforeach()

  install(FILES ${CMAKE_SOURCE_DIR}/data/applications/ruxs4-qel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/mime/ruxs4-qel.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  configure_file(${CMAKE_SOURCE_DIR}/data/metainfo/example.velor.ruxs4qel.metainfo.xml
                 ${CMAKE_BINARY_DIR}/generated/example.velor.ruxs4qel.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/example.velor.ruxs4qel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Manual pages and the changelog go in compressed, as Debian wants them: gzip -9n, with no
  # name or time stamp inside, so the same page always makes the same bytes. They are made
  # when the build is configured (and again when a page changes), so packaging needs no build.
  function(qel_gzip source output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
  endfunction()
  set(QEL_GZIPPED ${CMAKE_BINARY_DIR}/generated/gz)
  file(MAKE_DIRECTORY ${QEL_GZIPPED})

  foreach(page qelctl.1 ruxs4-qel.1)
    if(EXISTS ${CMAKE_SOURCE_DIR}/data/man/${page})
      qel_gzip(${CMAKE_SOURCE_DIR}/data/man/${page} ${QEL_GZIPPED}/${page}.gz)
      install(FILES ${QEL_GZIPPED}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()

  # What Debian asks of every package: the copyright and licence in the machine-readable
  # format, and the changelog (a native package's, named changelog.gz). The lintian overrides
  # explain the findings that are meant.
  qel_gzip(${CMAKE_SOURCE_DIR}/data/debian/changelog ${QEL_GZIPPED}/changelog.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${QEL_GZIPPED}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/data/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ruxs4-qel)
  if(EXISTS ${CMAKE_SOURCE_DIR}/data/completion/qelctl)
    install(FILES ${CMAKE_SOURCE_DIR}/data/completion/qelctl
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()

  # udev reads rules from <prefix>/lib/udev/rules.d only for the prefix /usr (and /lib):
  # a /usr/local install has to copy the rule to /etc/udev/rules.d by hand (see README).
  set(QEL_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule is installed, under the prefix")
  install(FILES ${CMAKE_SOURCE_DIR}/data/udev/60-ruxs4-qel.rules DESTINATION ${QEL_UDEV_RULES_DIR})
endif()

# ---- Packages -------------------------------------------------------------------------------
# Packaging installs what is built and builds nothing: "./dev package" builds the two programs
# alone, and the install test packages a tree whose tests are still being built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME ruxs4-qel)
set(CPACK_PACKAGE_VENDOR "VELOR Access Systems")
set(CPACK_PACKAGE_CONTACT "VELOR Access Systems <support@velor.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Programmer for QEL keypad decoders through the RUX series 4 module")
# The extended description's lines stay within 80 columns (lintian), with the space dpkg
# puts before each.
set(CPACK_PACKAGE_DESCRIPTION
  "Reads, edits and writes the settings and user codes of QEL1 and QEL2\n\
access-control keypad decoders through the RUX series 4 USB interface module:\n\
settings files, CSV export, printing, batch and bulk add, and a command line\n\
(qelctl) with a built-in decoder simulator.")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.velor.example")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "RUXs4 QEL Programmer")
set(CPACK_PACKAGE_EXECUTABLES ruxs4-qel "RUXs4 QEL Programmer")
set(CPACK_STRIP_FILES ON)

# Debian: built by "./dev package". The run-time libraries come from dpkg-shlibdeps (the Qt
# runtime packages, never the -dev ones); the platform plugins are loaded at run time, so
# no library names them.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
# postinst applies the udev rule to a module already plugged in; postrm stops applying it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/debian/postinst ${CMAKE_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(${CMAKE_CURRENT_LIST_DIR}/windows/Nsis.cmake)
set(CPACK_WIX_UPGRADE_GUID "6B3E2F0A-5C1D-4E7B-9A2F-3D8C1B4E5F60")
set(CPACK_WIX_PROGRAM_MENU_FOLDER "RUXs4 QEL Programmer")

if(WIN32)
  set(CPACK_GENERATOR NSIS)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
