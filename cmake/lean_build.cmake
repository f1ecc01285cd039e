# Lean build (ZARN_LEAN_BUILD=ON, used by scripts/check): the trees are built
# once and thrown away. The sanitized tree keeps line tables (enough for
# sanitizer stack traces); the optimised tree is built to prove it builds,
# never run or debugged, so it carries no debug information.
if(ZARN_SANITIZE)
  add_compile_options(-g1)
else()
  add_compile_options(-g0)
endif()
