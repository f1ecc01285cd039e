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
