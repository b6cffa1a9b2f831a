# cmake -DNM=<nm> -DMODULE=<OrvelWindows.so> -DOUTPUT=<file> -P WindowsModuleImports.cmake
#
# Lists the program's symbols that the windows module uses or shares: every dynamic symbol
# of the module, defined or not, that belongs to this project (its name holds "orvel";
# Qt's, the C++ library's and the C library's do not). Writes two files for the link of a
# program that loads the module:
#   OUTPUT          a linker script of EXTERN lines, so the program's link takes those
#                   symbols out of the static libraries even where the program itself does
#                   not call them;
#   OUTPUT.dynamic  a dynamic list, so the program exports exactly those symbols and the
#                   module binds to the program's copy (one log, one set of settings, one
#                   engine) instead of a second one.
execute_process(COMMAND ${NM} --dynamic --format=posix ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(symbols "")
foreach(line IN LISTS lines)
  # "<name>[@version] <type> [value size]"
  if(NOT line MATCHES "^([^ @]+)(@[^ ]*)? ([A-Za-z]) ")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(name MATCHES "orvel|Orvel" AND NOT name STREQUAL "OrvelWindowsModule")
    list(APPEND symbols ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
list(LENGTH symbols count)
if(count EQUAL 0)
  message(FATAL_ERROR "${MODULE} uses no symbol of the program: the listing was not understood")
endif()

set(script "/* The symbols of the program that the windows module uses (generated). */\n")
set(dynamic "{\n")
foreach(name IN LISTS symbols)
  string(APPEND script "EXTERN(${name})\n")
  string(APPEND dynamic "  ${name};\n")
endforeach()
string(APPEND dynamic "};\n")
# Rewritten only when the list changes, so a module rebuilt alone does not relink every
# program.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${script}" @ONLY)
file(CONFIGURE OUTPUT ${OUTPUT}.dynamic CONTENT "${dynamic}" @ONLY)
