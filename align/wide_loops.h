#pragma once

// The per-pixel loops of alignment run for every row of every aligned page; where the
// processor has AVX2 a copy built for it handles twice the values an instruction. Not under
// the thread sanitizer: the loader runs the resolver that picks the copy before the
// sanitizer's runtime has started, and the instrumented resolver crashes.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANDEL_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVANDEL_NO_CLONES
#endif

#ifdef ORVANDEL_NO_CLONES
#define ORVANDEL_WIDE_LOOPS
#else
#define ORVANDEL_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#endif
