# The camera library the program links: the stand-in built from vx7406sim/,
# or, with LINESCOPE_CAMERA_LIBRARY=/path/to/libusbvx7406pi.so.1, the
# maker's own file. Either way the target is usbvx7406pi and the file sits
# beside the program in the build folder, where RUNPATH $ORIGIN finds it.
set(LINESCOPE_CAMERA_LIBRARY "" CACHE FILEPATH
    "The camera maker's libusbvx7406pi.so.1 to link instead of building the stand-in")

if(NOT LINESCOPE_CAMERA_LIBRARY)
  add_subdirectory(vx7406sim)
  return()
endif()

if(NOT EXISTS "${LINESCOPE_CAMERA_LIBRARY}")
  message(FATAL_ERROR "LINESCOPE_CAMERA_LIBRARY: no file ${LINESCOPE_CAMERA_LIBRARY}")
endif()
# The program's NEEDED entry is the library's SONAME; any other name would
# not be found beside the program.
execute_process(COMMAND ${CMAKE_READELF} -d "${LINESCOPE_CAMERA_LIBRARY}"
                OUTPUT_VARIABLE camera_dynamic RESULT_VARIABLE camera_readelf)
if(NOT camera_readelf EQUAL 0 OR NOT camera_dynamic MATCHES "Library soname: \\[libusbvx7406pi\\.so\\.1\\]")
  message(FATAL_ERROR "LINESCOPE_CAMERA_LIBRARY: ${LINESCOPE_CAMERA_LIBRARY} is no shared library with SONAME libusbvx7406pi.so.1")
endif()

configure_file("${LINESCOPE_CAMERA_LIBRARY}" ${CMAKE_BINARY_DIR}/libusbvx7406pi.so.1 COPYONLY)
add_library(usbvx7406pi SHARED IMPORTED)
set_target_properties(usbvx7406pi PROPERTIES
  IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/libusbvx7406pi.so.1
  IMPORTED_SONAME libusbvx7406pi.so.1)

# The tests and benchmarks run the stand-in's simulated cameras and its
# control calls.
message(STATUS "Camera library: ${LINESCOPE_CAMERA_LIBRARY}; tests and benchmarks are off, they need the stand-in")
set(LINESCOPE_TESTS OFF)
set(LINESCOPE_BENCH OFF)
