#pragma once
// The colour kernels a benchmark's figures were made with, printed with the
// benchmark's context: each conversion's family and whether it was measured
// fastest here or chosen (TOVRIN_COLOR_KERNEL=scalar|avx2|avx512|avx512vbmi
// chooses one family for a whole run).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "media/color_kernels.h"

namespace bench_support {

inline void AddColorKernelContext() {
  benchmark::AddCustomContext("colour kernels", ImageColorConversion::detail::DescribeColorKernels());
}

// A benchmark's kernel family argument: a TColorKernel value, or -1 for the
// run's choice (the measured families, or the variable's). Choice() is what
// the benchmark passes to each conversion it times; Ok() is false when the
// processor lacks the family.
class TColorKernelArgument {
 public:
  explicit TColorKernelArgument(std::int64_t kernel)
      : m_choice(kernel < 0 ? ImageColorConversion::detail::TKernelChoice{}
                            : ImageColorConversion::detail::TKernelChoice::Family(
                                  static_cast<ImageColorConversion::detail::TColorKernel>(kernel))),
        m_ok(kernel < 0 || ImageColorConversion::detail::IsColorKernelSupported(
                               static_cast<ImageColorConversion::detail::TColorKernel>(kernel))) {}
  bool Ok() const { return m_ok; }
  ImageColorConversion::detail::TKernelChoice Choice() const { return m_choice; }

 private:
  ImageColorConversion::detail::TKernelChoice m_choice;
  bool m_ok;
};

}  // namespace bench_support
