# Coverage-guided fuzzing with libFuzzer (clang only): the tree is built under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the targets in
# tests/fuzz add libFuzzer's main when they link.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "ZARN_FUZZ needs clang (libFuzzer); the fuzz targets are not built")
  set(ZARN_FUZZ OFF)
  return()
endif()
# Coverage instrumentation costs a fifth more compile time. scripts/fuzz
# instruments every layer; CI's short smoke pass instruments the layers it
# explores most (the front end and the value codecs).
set(ZARN_FUZZ_COVERAGE "all" CACHE STRING
    "Layers carrying libFuzzer's coverage instrumentation: all, or a list of layer targets")
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
if(ZARN_FUZZ_COVERAGE STREQUAL "all")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
add_link_options(-fsanitize=address,undefined)
# The project's code: line tables suffice for reports, and UBSan's null and
# alignment checks (a quarter of the instrumented code) are left to ASan, as
# in the CI tree. SQLite keeps the default flags of the build type.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-gline-tables-only> $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=null,alignment>)
