# Writes the linker options that make the program export exactly the core's symbols that the
# platform modules take from it (platform/PlatformModule.h): each symbol a module leaves
# undefined and the core archive defines is kept in the program (--undefined, also when
# nothing else of the program uses it) and put in its dynamic symbol table. Everything else
# of the program stays unexported, so its start-up pays for no export table.
#   cmake -DNM=<nm> -DCORE=<core archive> -DMODULES=<module;...> -DOUT=<file> -P ModuleExports.cmake
cmake_minimum_required(VERSION 3.24)
execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${CORE}
  OUTPUT_VARIABLE core_text COMMAND_ERROR_IS_FATAL ANY ERROR_QUIET)
set(core_text "\n${core_text}\n")
set(wanted "")
foreach(module ${MODULES})
  execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${module}
    OUTPUT_VARIABLE module_text COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" module_symbols "${module_text}")
  foreach(symbol ${module_symbols})
    string(FIND "${core_text}" "\n${symbol}\n" at)
    if(NOT symbol MATCHES "@" AND at GREATER_EQUAL 0)
      list(APPEND wanted ${symbol})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(SORT wanted)
set(options "")
foreach(symbol ${wanted})
  string(APPEND options "--undefined=${symbol}\n--export-dynamic-symbol=${symbol}\n")
endforeach()
file(WRITE ${OUT} "${options}")
