// What the compilers that build the parts (GCC and Clang on Linux, mingw's
// GCC and MSVC on Windows) spell each their own way, under one name each.
#pragma once

// A printf-style function: parameter `formatIndex` holds the format, and the
// arguments checked against it start at `firstArgument` (1-based, as GCC
// counts). Mingw's C++ library prints through its own C99 printf, so the
// check follows GNU rules there (%zu, %lld) rather than the old msvcrt's.
// MSVC has no such check on a declaration.
#if defined(__MINGW32__)
#define TARVAN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#elif defined(__GNUC__) || defined(__clang__)
#define TARVAN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define TARVAN_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// A function that must be inlined even where the optimiser would not (a hot
// loop that only overlaps its work when the steps are inside it).
#if defined(__GNUC__) || defined(__clang__)
#define TARVAN_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define TARVAN_ALWAYS_INLINE __forceinline
#else
#define TARVAN_ALWAYS_INLINE inline
#endif
