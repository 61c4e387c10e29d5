#pragma once

// Whether the address or the thread sanitizer watches the program: GCC says
// so with its own macros, clang (before version 16) only through __has_feature.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define ZEVO4_SANITIZER_BUILD 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define ZEVO4_SANITIZER_BUILD 1
 #endif
#endif
