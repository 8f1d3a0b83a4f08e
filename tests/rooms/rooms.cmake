# Holds the house's rule over the includes of a source tree:
#   cmake -DSOURCE_DIR=<tree with src/> -P rooms.cmake
# Each room of src/ may include only the rooms beneath it:
#   camera/   the camera library's header, which its maker's library and
#             the stand-in implement: nothing of ours; every room may use it
#   core/     camera/
#   widgets/  core/
#   chart/    core/, widgets/
#   capture/  core/, widgets/, chart/ (for its entries in the chart's menu)
#   measure/  core/, widgets/, chart/, capture/ (the line buffer, the recorder)
#   window/   every room but record/; main.cpp too
#   record/   core/, capture/: linescope-record, a program with no window,
#             which uses no widget and no chart
# A project header is named with its room ("core/texts.h"): a bare name
# would still find a file beside the includer and hide where it lives. The
# window's classes and globals are not named outside it. Every breach is
# named, then the script fails.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<folder holding src/> -P rooms.cmake")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)

set(rooms camera core widgets chart capture measure window record)
set(allowed_camera "")
set(allowed_core camera)
set(allowed_widgets camera core)
set(allowed_chart camera core widgets)
set(allowed_capture camera core widgets chart)
set(allowed_measure camera core widgets chart capture)
set(allowed_window camera core widgets chart capture measure window)
set(allowed_main camera core widgets chart capture measure window)
set(allowed_record camera core capture)
# Names that belong to the window alone.
set(window_names "TForm1|TThCamReader|Tfminfo|Form1|fminfo")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(breaches "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" first ${source})
  if(source STREQUAL "main.cpp")
    set(room main)
  elseif(first IN_LIST rooms)
    set(room ${first})
  else()
    list(APPEND breaches "src/${source}: outside every room")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    # Made by the build: uic's forms belong to the window, moc's files to
    # the file that includes them.
    if(header MATCHES "^ui_[^/]*\\.h$")
      set(header_room window)
    elseif(header MATCHES "\\.moc$")
      continue()
    elseif(NOT header MATCHES "/")
      list(APPEND breaches "src/${source}: \"${header}\" names no room")
      continue()
    else()
      string(REGEX MATCH "^[^/]+" header_room ${header})
    endif()
    if(NOT header_room IN_LIST rooms)
      list(APPEND breaches "src/${source}: \"${header}\" is in no room")
    elseif(NOT header_room STREQUAL room AND NOT header_room IN_LIST allowed_${room})
      list(APPEND breaches "src/${source}: ${room}/ may not include \"${header}\"")
    endif()
  endforeach()
  if(NOT room STREQUAL "window" AND NOT room STREQUAL "main")
    file(STRINGS ${SOURCE_DIR}/src/${source} named REGEX "(^|[^A-Za-z0-9_])(${window_names})([^A-Za-z0-9_]|$)")
    foreach(line IN LISTS named)
      string(REGEX MATCH "(^|[^A-Za-z0-9_])(${window_names})([^A-Za-z0-9_]|$)" found "${line}")
      list(APPEND breaches "src/${source}: names the window's ${CMAKE_MATCH_2}")
    endforeach()
  endif()
endforeach()

list(LENGTH sources checked)
if(breaches)
  list(JOIN breaches "\n" text)
  message(FATAL_ERROR "The rooms' rule is broken:\n${text}")
endif()
message(STATUS "rooms: ${checked} files keep to their rooms")
