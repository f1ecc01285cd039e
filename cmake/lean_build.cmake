# Lean build (ZARN_LEAN_BUILD=ON, used by scripts/check): the trees are built
# once and thrown away. The sanitized tree keeps line tables (enough for
# sanitizer stack traces) and compiles at -O1, which AddressSanitizer is
# designed for: much less code to instrument and to emit than at -O0, and the
# tests run faster. The optimised tree is built to prove it builds, never run
# or debugged, so it carries no debug information.
if(ZARN_SANITIZE)
  add_compile_options(-O1 -g1)
else()
  add_compile_options(-g0)
endif()
