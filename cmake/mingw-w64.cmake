# What the two Windows toolchain files share: Debian's mingw-w64 for
# VEQ_MINGW_TRIPLE with the posix thread model (which has std::thread).
# Programs run under wine during the tests.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VEQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ run time, libgcc and winpthread are linked in: the programs need
# only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
