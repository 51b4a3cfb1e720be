# One torpak!.exe for Windows and DOS (torpak-pack --windows): the DOS
# program as the Windows program's DOS stub, the Windows program moved
# behind it, the delivered picture behind both. Included after the targets
# that build the Windows program and the packer, before the tests, which
# check the file it makes.

set(TORPAK_DOS_LINK "${CMAKE_BINARY_DIR}/dos/torpak-dos.elf")
set(TORPAK_WINDOWS_EXE "${CMAKE_BINARY_DIR}/windows/torpak!.exe")

# Writes OUTPUT: the DOS link's program, then the Windows program PROGRAM
# (built by the target PROGRAM_TARGET), then assets/torpak.pcx.
function(torpak_pack_windows output program program_target)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND torpak-pack --quiet --windows ${TORPAK_DOS_LINK} ${program} ${CMAKE_SOURCE_DIR}/assets/torpak.pcx ${output}
    DEPENDS torpak-pack torpak-dos ${program_target} ${TORPAK_DOS_LINK} ${program}
            ${CMAKE_SOURCE_DIR}/assets/torpak.pcx
    COMMENT "Packing ${output}"
    VERBATIM)
endfunction()

# The file a user runs, and its release zip: torpak!.exe and README.TXT,
# which says what it is and how to run it on Windows and on DOS (CRLF line
# ends, for Notepad and DOS's TYPE).
if(TARGET torpak-windows-program)
  if(NOT TORPAK_WINDOWS_PROGRAM)
    set(TORPAK_WINDOWS_PROGRAM "${CMAKE_BINARY_DIR}/windows/torpak-windows.exe")
  endif()
  torpak_pack_windows(${TORPAK_WINDOWS_EXE} ${TORPAK_WINDOWS_PROGRAM} torpak-windows-program)
  add_custom_target(torpak-windows-exe ALL DEPENDS ${TORPAK_WINDOWS_EXE})

  set(zip_dir ${CMAKE_BINARY_DIR}/windows-zip)
  set(TORPAK_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/torpak-windows-${PROJECT_VERSION}.zip)
  configure_file(${CMAKE_SOURCE_DIR}/dist/windows-readme.txt.in ${zip_dir}/README.TXT NEWLINE_STYLE CRLF @ONLY)
  add_custom_command(OUTPUT ${TORPAK_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E copy ${TORPAK_WINDOWS_EXE} ${zip_dir}/torpak!.exe
    COMMAND ${CMAKE_COMMAND} -E rm -f ${TORPAK_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${TORPAK_WINDOWS_ZIP} --format=zip torpak!.exe README.TXT
    WORKING_DIRECTORY ${zip_dir}
    DEPENDS torpak-windows-exe ${TORPAK_WINDOWS_EXE} ${zip_dir}/README.TXT
    COMMENT "Zipping torpak-windows-${PROJECT_VERSION}.zip"
    VERBATIM)
  add_custom_target(torpak-windows-zip DEPENDS ${TORPAK_WINDOWS_ZIP})
endif()
