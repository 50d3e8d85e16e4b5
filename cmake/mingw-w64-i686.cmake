# Cross build for 32-bit Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEQ_MINGW_TRIPLE i686-w64-mingw32)
# Floating point in SSE2 registers, as the 64-bit builds compute it: the
# x87 unit keeps intermediate results in 80 bits, and sizes scaled from the
# screen came out a pixel off (1343 for 1344). Every processor that runs
# Windows 8 or later has SSE2 (a Windows 7 on one without it is not served;
# cmake/windows.cmake adds the options).
set(VEQ_MINGW_ARCH_OPTIONS -msse2 -mfpmath=sse)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
