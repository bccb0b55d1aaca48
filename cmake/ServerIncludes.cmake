# Only ZelService's own folder, the test support that doubles its parts (tests/support/), the test over
# every message catalogue (tests/catalogues/), its fuzz targets and its benchmarks include ZelService's
# headers ("zelservice/..."). The other programs keep apart from the server: what both services share
# lies in service_frame/.
#
# The top-level CMakeLists.txt calls zel_check_server_includes at every configure, which then stops at
# a forbidden include and names it. As a script,
#   cmake -DZEL_CHECK_ROOT=<source tree> -P cmake/ServerIncludes.cmake
# it checks that tree and fails the same way.

# root: the source tree; build trees and hidden folders at its top are passed over.
function(zel_check_server_includes root)
  file(GLOB entries RELATIVE ${root} ${root}/*)
  set(sources)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${root}/${entry} AND NOT entry MATCHES "^(build|\\.)")
      file(GLOB_RECURSE found RELATIVE ${root} ${root}/${entry}/*.h ${root}/${entry}/*.hpp
           ${root}/${entry}/*.cpp ${root}/${entry}/*.cc)
      list(APPEND sources ${found})
    endif()
  endforeach()
  set(offences "")
  foreach(source ${sources})
    if(source MATCHES "^(zelservice|tests/support|tests/catalogues|fuzz|bench)/")
      continue()
    endif()
    file(STRINGS ${root}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]zelservice/")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      string(APPEND offences "\n  ${source}: ${line}")
    endforeach()
  endforeach()
  if(offences)
    message(FATAL_ERROR "ZelService's headers are included only in zelservice/, tests/support/, "
                        "tests/catalogues/, fuzz/ and bench/; what both services share lies in "
                        "service_frame/:${offences}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ZEL_CHECK_ROOT)
  zel_check_server_includes(${ZEL_CHECK_ROOT})
endif()
