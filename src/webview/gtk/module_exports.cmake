# Writes the linker's dynamic list of the symbols that the GTK shell module leaves undefined:
# the executable exports those of them that it defines, and nothing else.
#   cmake -DNM=<nm> -DMODULE=<module file> -DOUT=<list file> -P module_exports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_list "{\n")
foreach(_line IN LISTS _lines)
  # "name[@version] U ..." -> name
  string(REGEX REPLACE "[@ ].*" "" _name "${_line}")
  if(_name)
    string(APPEND _list "  ${_name};\n")
  endif()
endforeach()
string(APPEND _list "};\n")
file(WRITE ${OUT} "${_list}")
