#pragma once

// Marks the inline functions of the record path: g++ and clang then inline them
// wherever they are called, also in code they judge cold, where a call out of
// line would cost more than the work. Empty on other compilers.
// Included by the library's headers; not for direct use.

#if defined(__GNUC__) || defined(__clang__)
#define TORVANE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define TORVANE_ALWAYS_INLINE
#endif
