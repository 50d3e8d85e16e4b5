# What the Windows build uses instead of the Linux packages.
find_package(Threads REQUIRED)
# nlohmann json is header-only: Debian's headers serve the cross build as they are.
# A folder of its own holds only them, never the rest of /usr/include.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json_include)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/json_include/nlohmann SYMBOLIC)
add_library(veq_nlohmann_json INTERFACE)
target_include_directories(veq_nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json_include)
add_library(nlohmann_json::nlohmann_json ALIAS veq_nlohmann_json)
# Windows 7 and later: the wide-character file calls, GetFinalPathNameByHandleW.
# What the toolchain file asks of the processor (the 32-bit one: SSE2).
add_compile_options(${VEQ_MINGW_ARCH_OPTIONS})
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601
                        _FILE_OFFSET_BITS=64
                        # localtime_r and the other _r calls of the C run time.
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# Ed25519 and BLAKE2b for signatures: Debian builds no libsodium for
# mingw-w64, but libgcrypt (libgcrypt-mingw-w64-dev), linked statically.
find_library(VEQ_GCRYPT NAMES libgcrypt.a REQUIRED)
find_library(VEQ_GPG_ERROR NAMES libgpg-error.a REQUIRED)
add_library(veq_gcrypt INTERFACE)
target_link_libraries(veq_gcrypt INTERFACE ${VEQ_GCRYPT} ${VEQ_GPG_ERROR} ws2_32)
# Test programs run under wine, in a prefix of this build's own (made on
# first use) and without wine's debug chatter.
find_program(VEQ_WINE wine)
if(VEQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()
# The launcher and the loader are GUI programs: started from the desktop
# they open no console window; platform/os/console_win.cpp, linked into
# them directly so that it runs before main, writes to the starter's
# console when there is one and nothing else was given.
function(veq_windows_gui_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/os/console_win.cpp)
endfunction()
