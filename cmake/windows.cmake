# The Windows program: this same tree configured again for Windows
# (TORPAK_TARGET=windows, cmake/mingw-w64-x86_64.cmake) as a build of its own
# in windows-build/, which leaves the unpacked program, with its COFF symbol
# table (pictureOffset and decodeBudget found by name), at
# ${TORPAK_WINDOWS_PROGRAM}. The target torpak-windows-program makes it.
# The program is the same whatever the host build's options: the sanitizer
# and fuzz builds leave it to the ordinary one.
unset(TORPAK_WINDOWS_PROGRAM CACHE)
if(TORPAK_SANITIZE OR TORPAK_FUZZ)
  return()
endif()
find_program(TORPAK_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(TORPAK_MINGW_WINDRES x86_64-w64-mingw32-windres)
if(NOT TORPAK_MINGW_CXX OR NOT TORPAK_MINGW_WINDRES)
  message(STATUS "No Windows program: needs x86_64-w64-mingw32-g++ and -windres (g++-mingw-w64-x86-64)")
  return()
endif()

include(ExternalProject)
set(TORPAK_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(TORPAK_WINDOWS_PROGRAM ${TORPAK_WINDOWS_DIR}/torpak-windows.exe)
set(TORPAK_WINDOWS_PROGRAM ${TORPAK_WINDOWS_PROGRAM} CACHE FILEPATH "The unpacked Windows program" FORCE)
ExternalProject_Add(torpak_windows_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-build
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DTORPAK_TARGET=windows
             -DCMAKE_BUILD_TYPE=Release
             -DTORPAK_WERROR=${TORPAK_WERROR}
             -DTORPAK_WINDOWS_DIR=${TORPAK_WINDOWS_DIR}
             -DTORPAK_CONVERT=${TORPAK_CONVERT}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${TORPAK_WINDOWS_PROGRAM})
add_custom_target(torpak-windows-program ALL DEPENDS torpak_windows_build)
