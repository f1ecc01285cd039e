# Sourced by scripts/setup and scripts/querycheck: how build/, the tree users
# build and install from, is configured. Release, without debug information,
# at -O2: the optimisation level the CI trees and the benchmarks are built
# and checked with (CMake's Release default, -O3, is not, and GCC 12 warns
# falsely there inside std::string).
zarn_release_args=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
                   "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
