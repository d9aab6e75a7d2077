# Cross build for 64-bit Windows with Debian's MinGW-w64, run through Wine.
# The posix thread model: the default compiler (win32 model) has no std::mutex.
# Set KVX_WINDOWS_DEPS to the folder holding the Windows builds of the libraries
# (cmake/windows-deps.sh makes it); nothing is taken from the host's library folders.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# One executable with no runtime DLLs beside it (libstdc++, libgcc, winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# g++ 12 ignores -fuse-ld=lld for MinGW; the launcher puts ld.lld in front of GNU ld,
# which takes a minute for a test executable where lld takes a second.
find_program(KVX_LLD ld.lld)
if(KVX_LLD)
  set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/lld-launcher.sh")
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/lld-launcher.sh")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-emulator.sh;${CMAKE_BINARY_DIR}/wineprefix")

if(DEFINED ENV{KVX_WINDOWS_DEPS} AND NOT KVX_WINDOWS_DEPS)
  set(KVX_WINDOWS_DEPS "$ENV{KVX_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH "${KVX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
