#pragma once

// The per-pixel loops of alignment run for every row of every aligned page; where the
// processor has AVX2 a copy built for it handles twice the values an instruction.
#define ORVANDEL_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
