// The vector codes of the rotation's plane operations as test parameters:
// each test of a code runs the operations on that code and, where this
// processor does not run it, is skipped with the code's name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jpeg/JpegdRotatePlanes.h"

namespace jpeg_test {

using Ovra::Jpegd::RotateCode;

constexpr RotateCode kRotateCodes[] = {RotateCode::kPortable, RotateCode::kAvx2, RotateCode::kAvx512};

inline std::string RotateCodeName(RotateCode code) {
  switch (code) {
    case RotateCode::kPortable:
      return "Portable";
    case RotateCode::kAvx2:
      return "Avx2";
    case RotateCode::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

}  // namespace jpeg_test

namespace Ovra {
namespace Jpegd {
// The code's name in gtest's messages.
inline void PrintTo(RotateCode code, std::ostream* os) { *os << jpeg_test::RotateCodeName(code); }
}  // namespace Jpegd
}  // namespace Ovra

namespace jpeg_test {

// A fixture over `Base` that runs the operations on GetParam() for the test
// (skipped when the processor does not run it) and on the widest code again
// after it.
template <typename Base>
class RotateCodeTestOn : public Base, public ::testing::WithParamInterface<RotateCode> {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (!Ovra::Jpegd::UseRotateCode(GetParam())) {
      GTEST_SKIP() << "this processor does not run the " << RotateCodeName(GetParam()) << " code";
    }
  }
  void TearDown() override {
    Ovra::Jpegd::UseRotateCode(Ovra::Jpegd::WidestRotateCode());
    Base::TearDown();
  }
};
using RotateCodeTest = RotateCodeTestOn<::testing::Test>;

inline std::string RotateCodeParamName(const ::testing::TestParamInfo<RotateCode>& info) {
  return RotateCodeName(info.param);
}

}  // namespace jpeg_test
