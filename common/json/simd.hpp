// Whether the engine's vector kernels are built: with SSE2 (every x86-64
// processor has it), unless KS_PORTABLE_ONLY (the CMake option of that name)
// asks for the portable code everywhere, so that it is tested on x86 too.
// Each kernel has a portable fallback that gives the same result.
#pragma once

#if defined(__SSE2__) && !defined(KS_PORTABLE_ONLY)
#define KS_JSON_SSE2 1
#include <emmintrin.h>
#else
#define KS_JSON_SSE2 0
#endif
