// Which build of the block generator's hot loops runs: the baseline one, or
// one for processors with AVX2. Both compute the same integers, so the choice
// changes only the speed, never a sample.
#pragma once

namespace pelorin {

enum VectorPath { VECTORS_BASELINE, VECTORS_AVX2 };

// The path of this process, chosen at the first call and kept: the one that
// PELORIN_VECTORS names ("baseline" or "avx2"), else the widest this processor
// runs. AVX2 is never chosen on a processor without it, even when named.
VectorPath vectorPath();

// Whether this processor (and its operating system) runs AVX2 code.
bool cpuHasAvx2();

}  // namespace pelorin
