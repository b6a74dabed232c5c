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

// A benchmark's own family for its span: a TColorKernel value, or -1 for
// the run's choice (the measured families, or the variable's). The choice
// before it is restored at the end. Ok() is false when the processor lacks
// the family.
class TScopedColorKernel {
 public:
  explicit TScopedColorKernel(std::int64_t kernel)
      : m_wasForced(ImageColorConversion::detail::IsColorKernelForced()),
        m_previous(ImageColorConversion::detail::GetColorKernel()),
        m_ok(kernel < 0 || ImageColorConversion::detail::SetColorKernel(
                               static_cast<ImageColorConversion::detail::TColorKernel>(kernel))) {}
  ~TScopedColorKernel() {
    if (m_wasForced) {
      ImageColorConversion::detail::SetColorKernel(m_previous);
    } else {
      ImageColorConversion::detail::UseMeasuredColorKernels();
    }
  }
  TScopedColorKernel(const TScopedColorKernel&) = delete;
  TScopedColorKernel& operator=(const TScopedColorKernel&) = delete;
  bool Ok() const { return m_ok; }

 private:
  bool m_wasForced;
  ImageColorConversion::detail::TColorKernel m_previous;
  bool m_ok;
};

}  // namespace bench_support
