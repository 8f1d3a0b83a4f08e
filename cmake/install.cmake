# Installed layout, as a Pi user finds it:
#
#   <prefix>/lib/linescope/linescope              the program
#   <prefix>/lib/linescope/linescope-record       the recorder with no window
#   <prefix>/lib/linescope/libusbvx7406pi.so.1    their camera library
#   <prefix>/bin/linescope -> ../lib/linescope/linescope
#   <prefix>/bin/linescope-record -> ../lib/linescope/linescope-record
#   <prefix>/share/applications/linescope.desktop
#   <prefix>/share/icons/hicolor/128x128/apps/linescope.png
#
# The program finds its camera library through RUNPATH $ORIGIN, so the two
# share a folder of their own; swapping in the maker's library is one copy
# there and touches nothing of the system's. The loader takes $ORIGIN from
# the program's real path, so the symlink in bin does not change it.
#
# With LINESCOPE_STANDIN_APART (the Debian packages), the maker's library
# is one installed into the system's library folders, and the stand-in
# gives way to it:
#
#   <prefix>/lib/linescope/linescope              the program, no RUNPATH
#   <prefix>/lib/linescope/linescope-record       the recorder, no RUNPATH
#   <libdir>/linescope/libusbvx7406pi.so.1        the stand-in
#   <prefix>/bin/linescope, linescope-record      launchers, which add
#                                                 the stand-in's folder to the
#                                                 search only when the loader's
#                                                 cache has no camera library
include(GNUInstallDirs)

# The launcher's paths are the installed ones, fixed at configure time, and
# it knows this architecture's entries in the loader's cache by the flags
# ldconfig -p shows for them.
function(linescope_install_standin_apart)
  if(LINESCOPE_CAMERA_LIBRARY)
    message(FATAL_ERROR "LINESCOPE_STANDIN_APART installs the stand-in; the maker's library is installed by its own means")
  endif()
  set(flags_x86_64-linux-gnu "libc6,x86-64")
  set(flags_aarch64-linux-gnu "libc6,AArch64")
  if(NOT DEFINED flags_${CMAKE_LIBRARY_ARCHITECTURE})
    message(FATAL_ERROR "LINESCOPE_STANDIN_APART: no ldconfig flags known for the architecture '${CMAKE_LIBRARY_ARCHITECTURE}'")
  endif()
  set(launcher_flags ${flags_${CMAKE_LIBRARY_ARCHITECTURE}})
  set(standin_dir ${CMAKE_INSTALL_LIBDIR}/linescope)
  set(launcher_standin ${CMAKE_INSTALL_PREFIX}/${standin_dir})
  foreach(launcher_name IN LISTS linescope_programs)
    set(launcher_program ${CMAKE_INSTALL_PREFIX}/${LINESCOPE_INSTALL_PROGRAMDIR}/${launcher_name})
    configure_file(${PROJECT_SOURCE_DIR}/resources/linescope-launcher.sh.in
                   ${CMAKE_BINARY_DIR}/install-bin/${launcher_name} @ONLY)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/install-bin/${launcher_name} DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Nothing beside the program is searched: the launcher decides.
    set_target_properties(${launcher_name} PROPERTIES INSTALL_RPATH "")
  endforeach()
  install(TARGETS usbvx7406pi LIBRARY DESTINATION ${standin_dir} NAMELINK_SKIP)
endfunction()
set(LINESCOPE_INSTALL_PROGRAMDIR "lib/linescope" CACHE STRING
    "Folder under the prefix for the program and its camera library")
foreach(dir LINESCOPE_INSTALL_PROGRAMDIR CMAKE_INSTALL_BINDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
  endif()
endforeach()

# Both programs, each on the camera library the other uses.
set(linescope_programs linescope linescope-record)
install(TARGETS ${linescope_programs} RUNTIME DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-bin)

if(LINESCOPE_STANDIN_APART)
  linescope_install_standin_apart()
elseif(TARGET usbvx7406pi AND NOT LINESCOPE_CAMERA_LIBRARY)
  # The stand-in: only the file the loader opens, no link-time name.
  install(TARGETS usbvx7406pi LIBRARY DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR} NAMELINK_SKIP)
elseif(LINESCOPE_CAMERA_LIBRARY)
  # The maker's library, as a file of its own under the name the program asks for.
  file(REAL_PATH "${LINESCOPE_CAMERA_LIBRARY}" camera_file)
  install(FILES "${camera_file}" DESTINATION ${LINESCOPE_INSTALL_PROGRAMDIR}
          RENAME libusbvx7406pi.so.1)
endif()

if(NOT LINESCOPE_STANDIN_APART)
  # Relative links, so that the installed tree can be moved or packaged as a whole.
  foreach(program IN LISTS linescope_programs)
    file(RELATIVE_PATH program_from_bin
         /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${LINESCOPE_INSTALL_PROGRAMDIR}/${program})
    file(CREATE_LINK ${program_from_bin} ${CMAKE_BINARY_DIR}/install-bin/${program} SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/install-bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/resources/linescope.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linescope.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)
