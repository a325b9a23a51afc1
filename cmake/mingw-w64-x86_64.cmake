# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX thread model
# (std::thread and std::mutex need it). Everything is linked statically, so
# the programs run on a bare Windows without the compiler's runtime DLLs.
# Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KRV_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
# KRV_CROSS_PREFIX is where build-windows.sh puts what it cross-builds
# or stages for the target (GoogleTest, the header-only libraries).
set(CMAKE_FIND_ROOT_PATH /usr/${KRV_MINGW_TRIPLET} ${KRV_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KRV_CROSS_PREFIX)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KRV_WINE wine)
if(KRV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KRV_WINE})
endif()
