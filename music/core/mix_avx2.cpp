// The mixer's inner loop built for AVX2; the mixer calls it where the
// processor has AVX2 and the SSE2 build elsewhere.
#include "music/core/mix_kernel.h"

namespace music {

int64_t MixStretchAvx2(Stretch& s, float* out, int m) { return MixStretch<Avx2Lanes>(s, out, m); }

}  // namespace music
