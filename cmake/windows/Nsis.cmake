# Windows: the NSIS installer, built by "./dev windows" with makensis from Debian's nsis:
# ruxs4-qel-<version>-win64.exe. CPack adds the Start menu entry (CPACK_PACKAGE_EXECUTABLES),
# its Uninstall entry, the uninstaller and the entry in the system's list of programs.
set(CPACK_NSIS_DISPLAY_NAME "RUXs4 QEL Programmer")
set(CPACK_NSIS_PACKAGE_NAME "RUXs4 QEL Programmer")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\ruxs4-qel.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "http://www.velor.example")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
# A 64-bit installer for a 64-bit program (makensis makes a 32-bit one unless told): it
# writes to the 64-bit registry and Program Files, and runs where there is no 32-bit Windows
# layer (a 64-bit Wine).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME "ruxs4-qel-${PROJECT_VERSION}-win64")
endif()
# Settings files (.qel) open in the program. The uninstaller takes the association away
# only while it is still this program's.
set(QEL_NSIS_CLASS "RUXs4QEL.SettingsFile")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegStr HKCR '.qel' '' '${QEL_NSIS_CLASS}'
  WriteRegStr HKCR '${QEL_NSIS_CLASS}' '' 'QEL settings file'
  WriteRegStr HKCR '${QEL_NSIS_CLASS}\\\\DefaultIcon' '' '$INSTDIR\\\\bin\\\\ruxs4-qel.exe,0'
  WriteRegStr HKCR '${QEL_NSIS_CLASS}\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\bin\\\\ruxs4-qel.exe\\\" \\\"%1\\\"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  ReadRegStr $0 HKCR '.qel' ''
  StrCmp $0 '${QEL_NSIS_CLASS}' 0 +2
    DeleteRegKey HKCR '.qel'
  DeleteRegKey HKCR '${QEL_NSIS_CLASS}'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
")
