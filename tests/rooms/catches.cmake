# The rooms' rule run over a tree made to break it once in each way: it must
# fail, name each breach, and pass over the files that keep the rule.
#   cmake -DRULE=rooms.cmake -DSOURCE_DIR=broken -P catches.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -P ${RULE}
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The rule passed a tree that breaks it:\n${output}")
endif()
set(expected
  "src/camera/reachesup.h: camera/ may not include \"core/texts.h\""
  "src/core/reachesup.h: core/ may not include \"chart/framechart.h\""
  "src/chart/usescapture.cpp: chart/ may not include \"capture/recorder.h\""
  "src/chart/useswindow.cpp: chart/ may not include \"window/unitmain.h\""
  "src/chart/usesform.cpp: chart/ may not include \"ui_unitmain.h\""
  "src/capture/bare.cpp: \"linebuffer.h\" names no room"
  "src/capture/up.cpp: capture/ may not include \"measure/measurestap.h\""
  "src/measure/useswindow.cpp: measure/ may not include \"window/unitmain.h\""
  "src/widgets/nameswindow.h: names the window's TThCamReader"
  "src/loose.cpp: outside every room"
  "src/record/useswidgets.cpp: record/ may not include \"widgets/updown.h\""
  "src/record/useschart.cpp: record/ may not include \"chart/framechart.h\"")
set(missed "")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missed "${line}")
  endif()
endforeach()
foreach(keeps src/capture/keeps.cpp src/window/keeps.cpp src/record/keeps.cpp)
  string(FIND "${output}" "${keeps}" at)
  if(NOT at EQUAL -1)
    list(APPEND missed "(not a breach) ${keeps}")
  endif()
endforeach()
if(missed)
  list(JOIN missed "\n" text)
  message(FATAL_ERROR "The rule missed or misnamed:\n${text}\nIt said:\n${output}")
endif()
message(STATUS "rooms: every breach named")
