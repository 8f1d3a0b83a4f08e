# Installed layout, as a Pi user finds it:
#
#   <prefix>/lib/linescope/linescope              the program
#   <prefix>/lib/linescope/libusbvx7406pi.so.1    its camera library
#   <prefix>/bin/linescope -> ../lib/linescope/linescope
#   <prefix>/share/applications/linescope.desktop
#   <prefix>/share/icons/hicolor/128x128/apps/linescope.png
#
# The program finds its camera library through RUNPATH $ORIGIN, so the two
# share a folder of their own; swapping in the maker's library is one copy
# there and touches nothing of the system's. The loader takes $ORIGIN from
# the program's real path, so the symlink in bin does not change it.
include(GNUInstallDirs)
set(LINESCOPE_INSTALL_PROGRAMDIR "lib/linescope" CACHE STRING
    "Folder under the prefix for the program and its camera library")
foreach(dir LINESCOPE_INSTALL_PROGRAMDIR CMAKE_INSTALL_BINDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
  endif()
endforeach()

install(TARGETS linescope RUNTIME DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR})

if(TARGET usbvx7406pi AND NOT LINESCOPE_CAMERA_LIBRARY)
  # The stand-in: only the file the loader opens, no link-time name.
  install(TARGETS usbvx7406pi LIBRARY DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR} NAMELINK_SKIP)
elseif(LINESCOPE_CAMERA_LIBRARY)
  # The maker's library, as a file of its own under the name the program asks for.
  file(REAL_PATH "${LINESCOPE_CAMERA_LIBRARY}" camera_file)
  install(FILES "${camera_file}" DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR}
          RENAME libusbvx7406pi.so.1)
endif()

# A relative link, so that the installed tree can be moved or packaged as a whole.
file(RELATIVE_PATH program_from_bin
     /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${LINESCOPE_INSTALL_PROGRAMDIR}/linescope)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-bin)
file(CREATE_LINK ${program_from_bin} ${CMAKE_BINARY_DIR}/install-bin/linescope SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-bin/linescope DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/linescope.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linescope.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)
