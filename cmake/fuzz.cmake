# Coverage-guided fuzzing with libFuzzer (clang only): the whole tree is
# instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer;
# the targets in tests/fuzz add libFuzzer's main when they link.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "ZARN_FUZZ needs clang (libFuzzer); the fuzz targets are not built")
  set(ZARN_FUZZ OFF)
  return()
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# The project's code: line tables suffice for reports, and UBSan's null and
# alignment checks (a quarter of the instrumented code) are left to ASan, as
# in the CI tree. SQLite keeps the default flags of the build type.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-gline-tables-only> $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=null,alignment>)
