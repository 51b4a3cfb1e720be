# Cross-compiles for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64): a static program that needs no DLL beyond those
# Windows ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORPAK_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${TORPAK_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TORPAK_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${TORPAK_MINGW_TRIPLE}-gcc-ar ${TORPAK_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${TORPAK_MINGW_TRIPLE}-gcc-ranlib ${TORPAK_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_OBJCOPY NAMES ${TORPAK_MINGW_TRIPLE}-objcopy REQUIRED)

# Headers and libraries from the cross toolchain only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TORPAK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
