# Turns a text file into a C++ source that defines one function returning the file's bytes.
# Run in script mode at build time:
#   cmake -DINPUT=file.js -DOUTPUT=file.cpp -DHEADER=file.hpp -DFUNCTION=ns::name -P embed_text.cmake
# The bytes are written as numbers, so nothing in the file needs escaping and no copy of it
# ever lives in a C++ string by hand.
foreach(var INPUT OUTPUT HEADER FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes to a line (CMake's regular expressions have no {n} counts).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
set(namespace "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
get_filename_component(inputName "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp" "// Generated at build time from ${inputName}; edit that file, not this one.
#include \"${HEADER}\"

namespace ${namespace} {

namespace {
// Unsigned, so bytes above 0x7f (UTF-8) need no narrowing. One extra zero byte keeps the
// array non-empty for an empty file.
constexpr unsigned char kBytes[${size} + 1] = {
    ${bytes}0};
}  // namespace

std::string_view ${name}() { return std::string_view(reinterpret_cast<const char*>(kBytes), ${size}); }

}  // namespace ${namespace}
")
# Only touch the output when it changed, so an unrelated rebuild recompiles nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
