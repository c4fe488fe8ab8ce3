# Cross-compiling for Windows with Debian's MinGW-w64 (posix threads). Included by the per-triplet
# files next to it, which set KELMORA_WINDOWS_TRIPLET. KELMORA_WINDOWS_PREFIXES lists the
# dependency prefixes built by scripts/windows/build-libraries.sh (scripts/windows/prefixes.sh
# prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
if(KELMORA_WINDOWS_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(CMAKE_C_COMPILER ${KELMORA_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELMORA_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELMORA_WINDOWS_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELMORA_WINDOWS_TRIPLET} ${KELMORA_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELMORA_WINDOWS_TRIPLET KELMORA_WINDOWS_PREFIXES)

# pkg-config sees only the Windows prefixes, never the host's .pc files.
set(_kelmora_pc "")
foreach(_prefix IN LISTS KELMORA_WINDOWS_PREFIXES)
  string(APPEND _kelmora_pc "${_prefix}/lib/pkgconfig:")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_kelmora_pc}")
set(ENV{PKG_CONFIG_PATH} "")

# Everything static, the C++ runtime and winpthread included: the programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
