# The WebView2 SDK for the Windows build: its headers and its loader, from the NuGet package
# named in webview2-sdk.txt, unpacked into the build tree by scripts/fetch-webview2-sdk.py.
# The folder is the cache variable QUORVEL_WEBVIEW2_SDK_DIR; when it holds no SDK, the
# configure step fetches it there (and fails, naming the NuGet sources it tried, when it cannot).
#
# The loader is linked as its DLL: its static library is built for Microsoft's C runtime
# (stack cookies and the like), which mingw-w64 does not have. WebView2Loader.dll therefore
# goes beside every program that uses it, with the SDK's licence.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/webview2-sdk.txt QUORVEL_WEBVIEW2_PIN REGEX "^[a-z0-9]+=")
foreach(line IN LISTS QUORVEL_WEBVIEW2_PIN)
  string(REGEX REPLACE "^([a-z0-9]+)=(.*)$" "\\1" key "${line}")
  string(REGEX REPLACE "^([a-z0-9]+)=(.*)$" "\\2" value "${line}")
  set(QUORVEL_WEBVIEW2_${key} "${value}")
endforeach()

set(QUORVEL_WEBVIEW2_SDK_DIR ${PROJECT_BINARY_DIR}/webview2-sdk/${QUORVEL_WEBVIEW2_version}
    CACHE PATH "The unpacked NuGet package Microsoft.Web.WebView2 (scripts/fetch-webview2-sdk.py)")

set(QUORVEL_WEBVIEW2_STAMP ${QUORVEL_WEBVIEW2_SDK_DIR}/.sha512)
set(QUORVEL_WEBVIEW2_HAVE OFF)
if(EXISTS ${QUORVEL_WEBVIEW2_STAMP})
  file(STRINGS ${QUORVEL_WEBVIEW2_STAMP} QUORVEL_WEBVIEW2_HAVE_SHA LIMIT_COUNT 1)
  if(QUORVEL_WEBVIEW2_HAVE_SHA STREQUAL QUORVEL_WEBVIEW2_sha512)
    set(QUORVEL_WEBVIEW2_HAVE ON)
  endif()
endif()
if(NOT QUORVEL_WEBVIEW2_HAVE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/fetch-webview2-sdk.py
                          ${QUORVEL_WEBVIEW2_SDK_DIR}
                  RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "The WebView2 SDK ${QUORVEL_WEBVIEW2_version} is not in ${QUORVEL_WEBVIEW2_SDK_DIR} and "
                        "could not be fetched (above). Fix the NuGet source, or unpack the package there "
                        "with scripts/fetch-webview2-sdk.py DIR and pass -DQUORVEL_WEBVIEW2_SDK_DIR=DIR.")
  endif()
endif()

set(QUORVEL_WEBVIEW2_NATIVE ${QUORVEL_WEBVIEW2_SDK_DIR}/build/native)
set(QUORVEL_WEBVIEW2_LOADER_DLL ${QUORVEL_WEBVIEW2_NATIVE}/x64/WebView2Loader.dll)
set(QUORVEL_WEBVIEW2_LICENSE ${QUORVEL_WEBVIEW2_SDK_DIR}/LICENSE.txt)

# WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h; the file system
# here tells the two apart.
set(QUORVEL_WEBVIEW2_SHIM ${PROJECT_BINARY_DIR}/webview2-shim)
file(WRITE ${QUORVEL_WEBVIEW2_SHIM}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")

add_library(quorvel::webview2 INTERFACE IMPORTED)
target_include_directories(quorvel::webview2 SYSTEM INTERFACE ${QUORVEL_WEBVIEW2_SHIM}
                           ${QUORVEL_WEBVIEW2_NATIVE}/include)
target_link_libraries(quorvel::webview2 INTERFACE ${QUORVEL_WEBVIEW2_NATIVE}/x64/WebView2Loader.dll.lib)

# Puts the loader and the SDK's licence beside `target`'s executable after each build.
function(quorvel_webview2_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEL_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEL_WEBVIEW2_LICENSE}
            $<TARGET_FILE_DIR:${target}>/WebView2-LICENSE.txt
    VERBATIM)
endfunction()
