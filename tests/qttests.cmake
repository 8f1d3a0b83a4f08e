# One Qt Test program for each source matching GLOB, run by CTest on Qt's
# offscreen platform with the labels given. Those named in THREADS are about
# the two threads and are labelled "threads" too: they also run under
# ThreadSanitizer.
function(linescope_qt_tests)
  cmake_parse_arguments(arg "" "GLOB" "LABELS;LIBRARIES;THREADS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${arg_GLOB})
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set(labels ${arg_LABELS})
    if(name IN_LIST arg_THREADS)
      list(APPEND labels threads)
    endif()
    # A wait that nothing ends would hang: the time-out turns it into a
    # failure. Qt Test's crash handler spins under emulation: left out.
    set_tests_properties(${name} PROPERTIES
      LABELS "${labels}"
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_DISABLE_STACK_DUMP=1")
  endforeach()
endfunction()
