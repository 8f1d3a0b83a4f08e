# The stand-in must be a drop-in for the maker's library: the same file name
# and SONAME, every ls_ call of camera.h exported and no other, and nothing
# needed beyond the C++ runtime (no Qt, which the Pi's library does not bring).
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[ \t]ls_[A-Za-z0-9_]+" exported "${symbols}")
list(TRANSFORM exported STRIP)
list(SORT exported)

file(READ ${HEADER} header)
string(REGEX MATCHALL "ls_[a-z0-9_]+\\(" declared "${header}")
list(TRANSFORM declared REPLACE "\\($" "")
list(REMOVE_DUPLICATES declared)
list(SORT declared)

if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported ls_ symbols differ from camera.h\nexported: ${exported}\ndeclared: ${declared}")
endif()
list(LENGTH declared count)
message(STATUS "${count} ls_ calls exported, as declared")

get_filename_component(file_name ${LIBRARY} NAME)
if(NOT file_name STREQUAL "libusbvx7406pi.so.1")
  message(FATAL_ERROR "library file is ${file_name}")
endif()
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[libusbvx7406pi\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME is not libusbvx7406pi.so.1:\n${dynamic}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  if(NOT entry MATCHES "\\[(libstdc\\+\\+|libm|libgcc_s|libc|libpthread|ld-linux[^]]*|libasan|libtsan|libubsan)\\.so")
    message(FATAL_ERROR "needs more than the C++ runtime: ${entry}")
  endif()
endforeach()
