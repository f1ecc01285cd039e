# Lean build (ZARN_LEAN_BUILD=ON, used by scripts/check): the tree is built
# once and thrown away. The sanitized tree keeps line tables (enough for
# sanitizer stack traces); an unsanitized lean tree carries no debug
# information.
if(ZARN_SANITIZE)
  add_compile_options(-g1)
  # UndefinedBehaviorSanitizer's null and alignment checks guard every pointer
  # use and were a quarter of the instrumented code. AddressSanitizer still
  # reports a null dereference, and the code reads no misaligned words (blobs
  # are decoded through memcpy), so CI does without them.
  add_compile_options(-fno-sanitize=null,alignment)
else()
  add_compile_options(-g0)
endif()
