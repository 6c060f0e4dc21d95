// Plans a YUV-scaler resize (interpolation 5) over pipeline passes.
//
// One pipeline pass resizes by at most four times up or down per direction,
// after up to three halvings of the input by the pre-scalers.
// BuildResizeParaStack splits a resize beyond that into at most three stages;
// the crop-resize-paste executor runs one pipeline step per stage, and the
// vision manager sizes the intermediate pictures from GetYuvScalerLevelNum.
//
// Thread-safe: the configurator has no state; the stack belongs to the caller.
#pragma once

#include <cstdint>
#include <stack>

namespace Ovra {
namespace Vpc {

struct ResizeUnit {
  uint32_t inWidth;
  uint32_t outWidth;
  uint32_t inHeight;
  uint32_t outHeight;
};

class YuvScalerConfigurator {
 public:
  // The process-wide instance (static storage; never destroyed before exit).
  static const YuvScalerConfigurator& GetInstance();

  // Whether one pipeline pass can do the resize: each output between a
  // quarter and four times its input, directly or after one to three
  // halvings of the input (each to half its size, rounded down to even).
  bool CanPipeLineProcess(ResizeUnit unit) const;

  // Split `first` into a stage ending at an intermediate size (first's new
  // outputs) and a stage `second` from there to first's original outputs.
  // Hor: the horizontal ratio dominates; Ver: the roles of width and height
  // are exchanged.
  void SplitHorResizeLargerThanVer(ResizeUnit& first, ResizeUnit& second) const;
  void SplitVerResizeLargerThanHor(ResizeUnit& first, ResizeUnit& second) const;

  // Pushes the stages of `unit` onto `stack`, the stage producing the
  // requested output first, so that the top is the first stage to run and
  // each stage's input size is the output size of the one above it. Expects
  // an empty stack (the count includes entries already there). Returns the
  // stack's size (1 to 3), or 0 when a third split would be needed: that is
  // logged and reported ("EN0001") and the stages pushed so far stay on the
  // stack.
  uint64_t BuildResizeParaStack(const ResizeUnit& unit, std::stack<ResizeUnit>& stack) const;

  // The number of stages of the resize (BuildResizeParaStack on a fresh
  // stack); 0 when it can not be planned.
  uint64_t GetYuvScalerLevelNum(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;

  YuvScalerConfigurator(const YuvScalerConfigurator&) = delete;
  YuvScalerConfigurator& operator=(const YuvScalerConfigurator&) = delete;

 private:
  constexpr YuvScalerConfigurator() = default;
};

}  // namespace Vpc
}  // namespace Ovra
