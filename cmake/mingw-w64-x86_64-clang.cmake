# Cross-building for 64-bit Windows on Debian: clang++ aimed at the mingw-w64 target, with
# Debian's mingw-w64 headers, its GCC's libstdc++ (POSIX thread model, for std::thread)
# and binutils. GCC 12 itself is not used: it miscompiles coroutines (../CMakeLists.txt).
# Everything is linked statically, so an .exe runs alone (under Wine as well).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(QUORVEL_MINGW_ROOT /usr/${QUORVEL_MINGW_TRIPLE})
# The POSIX-thread flavour of Debian's mingw-w64 GCC (g++-mingw-w64-x86-64-posix).
file(GLOB QUORVEL_MINGW_GCC_DIRS /usr/lib/gcc/${QUORVEL_MINGW_TRIPLE}/*-posix)
list(SORT QUORVEL_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET QUORVEL_MINGW_GCC_DIRS 0 QUORVEL_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${QUORVEL_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "No mingw-w64 libstdc++ with POSIX threads; install g++-mingw-w64-x86-64-posix")
endif()

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${QUORVEL_MINGW_TRIPLE})
# GoogleTest's project also asks for C.
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${QUORVEL_MINGW_TRIPLE})
set(CMAKE_SYSROOT ${QUORVEL_MINGW_ROOT})
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)
# GCC for this target tells libstdc++ that type_info compares names out of line, as the
# library itself was built; clang has to be told.
set(CMAKE_CXX_FLAGS_INIT
    "-D__GXX_TYPEINFO_EQUALITY_INLINE=0 -D__GXX_MERGED_TYPEINFO_NAMES=0 -nostdinc++ -isystem ${QUORVEL_MINGW_GCC_DIR}/include/c++ -isystem ${QUORVEL_MINGW_GCC_DIR}/include/c++/${QUORVEL_MINGW_TRIPLE} -isystem ${QUORVEL_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld -Wno-unused-command-line-argument -L${QUORVEL_MINGW_GCC_DIR}")
# After everything else on the link line: winpthread serves libstdc++'s threads.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lpthread")

set(CMAKE_FIND_ROOT_PATH ${QUORVEL_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
