# The rule of ServerIncludes.cmake on small trees made here:
#   cmake -DZEL_SCRATCH=<empty folder to use> -P cmake/ServerIncludesTest.cmake
# Fails with a message per case that came out wrong.

set(check ${CMAKE_CURRENT_LIST_DIR}/ServerIncludes.cmake)
set(server_include "#include \"zelservice/vocabulary/ZelNls.h\"")
set(failures "")

# A tree of the given files (path, then text, in turn) checked by the script: passes tells whether the
# check is to pass; a failing one must name every file given in offenders.
function(expect_check name passes offenders)
  set(tree ${ZEL_SCRATCH}/${name})
  file(REMOVE_RECURSE ${tree})
  set(files ${ARGN})
  list(LENGTH files count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET files ${i} path)
    list(GET files ${j} text)
    file(WRITE ${tree}/${path} "${text}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DZEL_CHECK_ROOT=${tree} -P ${check} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(passes AND NOT result EQUAL 0)
    string(APPEND failures "\n${name}: refused a tree that keeps the rule:\n${output}")
  elseif(NOT passes AND result EQUAL 0)
    string(APPEND failures "\n${name}: passed a forbidden include")
  endif()
  foreach(offender ${offenders})
    string(FIND "${output}" "${offender}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: does not name ${offender}:\n${output}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect_check(allowed TRUE ""
             zelservice/frame/ZelService.cpp "${server_include}"
             zelservice/tests/frame/ZelServiceTest.cpp "${server_include}"
             tests/support/FakeStation.h "${server_include}"
             tests/catalogues/CatalogueTest.cpp "${server_include}"
             fuzz/hsi_report_fuzz.cpp "${server_include}"
             bench/xml_handler_bench.cpp "${server_include}"
             build-debug/generated.cpp "${server_include}"
             vandrelservice/VandrelService.cpp "#include \"service_frame/StdOut.h\""
             vandrelservice/Notes.txt "${server_include}")
expect_check(vandrelservice FALSE "vandrelservice/VandrelService.h"
             vandrelservice/VandrelService.h "#pragma once\n${server_include}"
             vandrelservice/Console.cpp "#include \"service_frame/ServiceMain.h\"")
expect_check(anywhere_else FALSE "zelsuite/main/Deep.cpp;tests/e2e/E2eTest.cpp;service_frame/tests/T.cpp"
             zelsuite/main/Deep.cpp "  #  include <zelservice/signal/Gld.h>"
             tests/e2e/E2eTest.cpp "${server_include}"
             service_frame/tests/T.cpp "${server_include}")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
