#pragma once
// The colour kernels a benchmark's figures were made with, printed with the
// benchmark's context: each conversion's family and whether it was measured
// fastest here or chosen (TOVRIN_COLOR_KERNEL=scalar|avx2|avx512|avx512vbmi
// chooses one family for a whole run).

#include <benchmark/benchmark.h>

#include "media/color_kernels.h"

namespace bench_support {

inline void AddColorKernelContext() {
  benchmark::AddCustomContext("colour kernels", ImageColorConversion::detail::DescribeColorKernels());
}

}  // namespace bench_support
