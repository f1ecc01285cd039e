# Lean build (ZARN_LEAN_BUILD=ON, used by scripts/check): the tree is built once
# and thrown away, so debug information is cut to line tables (enough for
# sanitizer stack traces).
add_compile_options(-g1)
