# One place for the warning set, applied to every target of the project.
option(DVGEN_WERROR "Treat warnings as errors" OFF)

function(dvgen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                           -Wshadow)
  if(DVGEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
