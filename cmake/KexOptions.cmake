# One interface target carries the project's compile options; every target links it.
add_library(kex_options INTERFACE)
target_compile_features(kex_options INTERFACE cxx_std_20)
target_compile_options(kex_options INTERFACE
  -Wall -Wextra
  # Results must not depend on whether the compiler fuses a multiply and an add.
  -ffp-contract=off)
if(KEX_WERROR)
  target_compile_options(kex_options INTERFACE -Werror)
endif()
if(KEX_SANITIZE)
  target_compile_options(kex_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # The instrumentation defeats GCC's flow analysis: it warns of uninitialized
  # members inside the standard library's own std::regex and std::function.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kex_options INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(kex_options INTERFACE -fsanitize=address,undefined)
endif()
