# Unity build (ZARN_UNITY_BUILD, on by default and in CI): sources are compiled
# in batches, which parse the heavy syntax-tree headers and instantiate their
# templates once per batch instead of once per file. Emitting those
# instantiations is most of the cost, so batches are large: going from 16 to
# 32 files cut the compile time of the library's heaviest batches by about a
# fifth. Developers build in batches of 64, CI's throwaway trees each target
# in one batch (size 0, scripts/check). It is on for developers too, so a
# file-local name that clashes inside a batch mostly fails where it was
# written, not first in CI (only names in different 64-file batches meet in
# CI first): give file-local helpers distinctive names, or share one
# definition through a header.
set(CMAKE_UNITY_BUILD ON)
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 64)
endif()
