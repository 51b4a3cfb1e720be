# A build step (cmake -P): the player's emscripten script as the pages take
# it. terser over all of it, its top level included, which drops what
# nothing uses and shortens every name but those the page's own scripts
# share with it: Module, HEAPU8 and the module's exports (_torpak_*, as the
# script names them). The views on the memory that nothing reads (emscripten
# makes one of each kind) are left out: a typed array's constructor has no
# effect but the array. The pages' assembly puts it in as it is.
#
# usage: cmake -DTERSER=TERSER -DIN=torpak-web.js -DOUT=FILE -P player_script.cmake
file(READ "${IN}" script)
string(REGEX MATCHALL "_torpak_[a-z_]+" shared "${script}")
list(REMOVE_DUPLICATES shared)
list(PREPEND shared Module HEAPU8)
list(JOIN shared "\",\"" names)
set(names "[\"${names}\"]")
set(views "[\"Int8Array\",\"Uint8Array\",\"Int16Array\",\"Uint16Array\",\"Int32Array\",\"Uint32Array\",\"Float32Array\",\"Float64Array\"]")
execute_process(
  COMMAND ${TERSER} "${IN}" --compress "toplevel,passes=2,pure_getters=true,top_retain=${names},pure_funcs=${views}"
          --mangle "toplevel,reserved=${names}" --output "${OUT}"
  RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${IN}: terser failed: ${error}")
endif()
