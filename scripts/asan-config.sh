# Sourced by scripts/test.sh and scripts/fuzz.sh: how the address and
# undefined-behaviour sanitizer build is configured. The unit tests and the
# fuzz targets share it (clang, the shared code instrumented for the fuzzer
# too), so JUCE and the project compile once for both, and whichever script
# comes second finds everything built: both must configure it the same way.
asan_build="$root/build/tests-asan"
# The code under test at -O1, as the sanitizers' own documentation advises;
# the tests' own code unoptimised, which halves its compile time. Line tables
# are all a report needs to name file and line.
asan_cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
                 -DZEVO4_TEST_CODE_OPTIONS=-O0
                 -DZEVO4_SANITIZE_ADDRESS=ON -DZEVO4_END_TO_END_TESTS=OFF
                 -DZEVO4_BUILD_TESTS=ON -DZEVO4_BUILD_FUZZERS=ON)
