# Writes the installed desktop entry (an install script: dist/CMakeLists.txt
# sets TORPAK_DESKTOP_ENTRY, TORPAK_DESKTOP_ACTION, TORPAK_DESKTOP_DIR and
# TORPAK_WEB_DIR before it). The entry is dist/torpak.desktop; with the web
# page installed, its action "Make your own…" follows, which opens the page
# at its path under the prefix being installed into.
file(READ "${TORPAK_DESKTOP_ENTRY}" entry)
if(TORPAK_DESKTOP_ACTION)
  set(TORPAK_DESKTOP_PAGE "${CMAKE_INSTALL_PREFIX}/${TORPAK_WEB_DIR}/index.html")
  if(TORPAK_DESKTOP_PAGE MATCHES "[\n\r]")
    message(FATAL_ERROR "The install prefix ${CMAKE_INSTALL_PREFIX} holds a line break, which a desktop entry cannot")
  endif()
  # The path as one argument of Exec, in double quotes: ", `, $ and \ take a
  # backslash there, and a backslash is written twice in the entry's value;
  # % is written twice too, since it begins a field code.
  string(REPLACE "\\" "\\\\" page "${TORPAK_DESKTOP_PAGE}")
  string(REPLACE "\"" "\\\"" page "${page}")
  string(REPLACE "`" "\\`" page "${page}")
  string(REPLACE "$" "\\$" page "${page}")
  string(REPLACE "\\" "\\\\" page "${page}")
  string(REPLACE "%" "%%" page "${page}")
  set(TORPAK_DESKTOP_PAGE "\"${page}\"")
  file(READ "${TORPAK_DESKTOP_ACTION}" action)
  string(CONFIGURE "${action}" action @ONLY)
  string(APPEND entry "${action}")
endif()
set(out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TORPAK_DESKTOP_DIR}/torpak.desktop")
message(STATUS "Installing: ${out}")
file(WRITE "${out}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")
