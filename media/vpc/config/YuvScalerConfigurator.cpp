#include "YuvScalerConfigurator.h"

#include <algorithm>
#include <string>

#include "base/ovra_report.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMaxHalvings = 3;
// Entries that splits may push before the last stage.
constexpr size_t kMaxSplitStages = 2;

// One pass resizes each direction by at most four times. The products are
// taken in 64 bits so that no size wraps into a false answer.
bool WithinOnePass(uint64_t in, uint64_t out) { return 16 * in >= 4 * out && 4 * out >= in; }

// One direction of a unit: its input and output size.
struct Pair {
  uint32_t& in;
  uint32_t& out;
};

// Splits along the dominant pair `p` and the other pair `s` of the first
// stage; `second` receives the second stage's pairs.
void SplitPairs(Pair p, Pair s, Pair secondP, Pair secondS) {
  uint32_t midP;
  uint32_t midS;
  if (4 * static_cast<uint64_t>(p.in) >= p.out) {
    midP = std::min(p.in, p.out);
    midS = 4 * s.out;
  } else {
    midP = ((p.out + 7) / 4) & ~1U;
    if (4 * static_cast<uint64_t>(s.in) < s.out) {
      midS = ((s.out + 7) / 4) & ~1U;
    } else if (s.in <= s.out) {
      midS = s.in;
    } else if (4 * static_cast<uint64_t>(s.out) < s.in) {
      midS = 4 * s.out;
    } else {
      midS = s.out;
    }
  }
  secondP.in = midP;
  secondP.out = p.out;
  secondS.in = midS;
  secondS.out = s.out;
  p.out = midP;
  s.out = midS;
}

}  // namespace

const YuvScalerConfigurator& YuvScalerConfigurator::GetInstance() {
  static const YuvScalerConfigurator instance;
  return instance;
}

bool YuvScalerConfigurator::CanPipeLineProcess(ResizeUnit unit) const {
  uint32_t w = unit.inWidth;
  uint32_t h = unit.inHeight;
  const uint32_t outW = unit.outWidth;
  const uint32_t outH = unit.outHeight;
  for (uint32_t halvings = 0;;) {
    if (WithinOnePass(w, outW) && WithinOnePass(h, outH)) return true;
    const uint32_t halfW = w / 4 * 2;
    const uint32_t halfH = h / 4 * 2;
    ++halvings;
    if (halfW <= 9 || halfH <= 5) return false;
    if (4 * static_cast<uint64_t>(halfW) < outW || 4 * static_cast<uint64_t>(halfH) < outH ||
        halvings > kMaxHalvings) {
      return false;
    }
    w = halfW;
    h = halfH;
  }
}

void YuvScalerConfigurator::SplitHorResizeLargerThanVer(ResizeUnit& first, ResizeUnit& second) const {
  SplitPairs({first.inWidth, first.outWidth}, {first.inHeight, first.outHeight}, {second.inWidth, second.outWidth},
             {second.inHeight, second.outHeight});
}

void YuvScalerConfigurator::SplitVerResizeLargerThanHor(ResizeUnit& first, ResizeUnit& second) const {
  SplitPairs({first.inHeight, first.outHeight}, {first.inWidth, first.outWidth}, {second.inHeight, second.outHeight},
             {second.inWidth, second.outWidth});
}

uint64_t YuvScalerConfigurator::BuildResizeParaStack(const ResizeUnit& unit, std::stack<ResizeUnit>& stack) const {
  ResizeUnit current = unit;
  while (!CanPipeLineProcess(current)) {
    ResizeUnit next{};
    // The width shrinks less (or grows more) than the height.
    if (static_cast<uint64_t>(current.inHeight) * current.outWidth >
        static_cast<uint64_t>(current.outHeight) * current.inWidth) {
      SplitHorResizeLargerThanVer(current, next);
    } else {
      SplitVerResizeLargerThanHor(current, next);
    }
    stack.push(next);
    if (stack.size() > kMaxSplitStages) {
      const int size = static_cast<int>(stack.size());
      OVRA_TREPORT_INVALID_VALUE("VPC", std::to_string(stack.size()), "Resize stack size",
                                 "Resize paramter stack size(" + std::to_string(size) +
                                     ") should not be larger than 2!");
      return 0;
    }
  }
  stack.push(current);
  return stack.size();
}

uint64_t YuvScalerConfigurator::GetYuvScalerLevelNum(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                                     uint32_t outHeight) const {
  std::stack<ResizeUnit> stack;
  return BuildResizeParaStack({inWidth, outWidth, inHeight, outHeight}, stack);
}

}  // namespace Vpc
}  // namespace Ovra
