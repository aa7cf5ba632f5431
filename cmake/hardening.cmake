# The hardening that Debian's own packages get (what dpkg-buildflags gives
# with hardening=+all on Debian 12), applied by CMake itself to every
# optimised build for GNU/Linux, so that a plain
# `cmake -DCMAKE_BUILD_TYPE=Release` makes the programs that the package
# holds: checked calls (_FORTIFY_SOURCE, which takes optimisation), a guard
# on the stack, and relocations resolved at start and then made read-only.
# ./dev.sh passes dpkg-buildflags' set as well; a flag given twice is the
# same flag. Sanitizer and fuzzer builds have checks of their own.
option(DVGEN_HARDENING "Harden the optimised builds for GNU/Linux" ON)
if(DVGEN_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" AND NOT DVGEN_SANITIZE AND NOT DVGEN_FUZZ)
  set(dv_optimised $<CONFIG:Release,RelWithDebInfo>)
  # A compiler that defines _FORTIFY_SOURCE itself would warn of a second,
  # other definition: its own goes first.
  add_compile_options($<${dv_optimised}:-U_FORTIFY_SOURCE> $<${dv_optimised}:-D_FORTIFY_SOURCE=2>
                      $<${dv_optimised}:-fstack-protector-strong>
                      $<${dv_optimised}:-Werror=format-security>)
  add_link_options($<${dv_optimised}:LINKER:-z,relro> $<${dv_optimised}:LINKER:-z,now>)
endif()
