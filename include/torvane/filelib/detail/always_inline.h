#pragma once

// Marks the inline functions of the record path: g++ and clang then inline them
// wherever they are called, also in code they judge cold, where a call out of
// line would cost more than the work. TORVANE_LIKELY marks the case that such
// a function serves, so that the compiler lays it out as the straight path.
// Both empty on other compilers.
// Included by the library's headers; not for direct use.

#if defined(__GNUC__) || defined(__clang__)
#define TORVANE_ALWAYS_INLINE __attribute__((always_inline))
#define TORVANE_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define TORVANE_ALWAYS_INLINE
#define TORVANE_LIKELY(condition) (condition)
#endif
