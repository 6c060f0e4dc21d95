// What the sample programs print: the simulated machine they run on, the
// error reports the simulated machine captured, one line per report, its
// code and then its text or its keys and values, and the steps a sample
// expected to succeed that failed, which make its exit status 1. A refusal
// that a sample means to show is only printed.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "taven_sim/sim.h"

namespace sample {

inline void PrintMachine() {
  const taven_sim::Config machine = taven_sim::GetConfig();
  std::printf("simulated machine: chip type %u, %s run mode\n", machine.chip_type,
              machine.run_mode == 1 ? "host" : "device");
}

// "<call>: ok" or "<call>: refused with 0x...".
inline void PrintCode(const char* call, int32_t code) {
  if (code == 0) {
    std::printf("%s: ok\n", call);
  } else {
    std::printf("%s: refused with 0x%08" PRIX32 "\n", call, static_cast<uint32_t>(code));
  }
}

// The steps that failed so far.
inline int& FailedSteps() {
  static int count = 0;
  return count;
}

// A step the sample expects to succeed: when `ok` is false it prints
// "failed step: <step>" and the sample's exit status becomes 1. Answers `ok`.
inline bool Expect(bool ok, const char* step) {
  if (!ok) {
    std::printf("failed step: %s\n", step);
    ++FailedSteps();
  }
  return ok;
}

// "<call> failed with <code>", counted as a failed step; answers 1.
inline int Fail(const char* call, int32_t code) {
  std::printf("%s failed with %d\n", call, code);
  ++FailedSteps();
  return 1;
}

// 0 when every expected step succeeded, else 1.
inline int ExitStatus() { return FailedSteps() == 0 ? 0 : 1; }

inline void PrintReports() {
  for (const taven_sim::Report& report : taven_sim::Reports()) {
    std::printf("    report %s", report.code.c_str());
    if (report.free_text) {
      std::printf(": %s\n", report.text.c_str());
      continue;
    }
    for (size_t i = 0; i < report.keys.size() && i < report.values.size(); ++i) {
      std::printf(" %s=\"%s\"", report.keys[i].c_str(), report.values[i].c_str());
    }
    std::printf("\n");
  }
}

// The call's answer and its reports; the captures start afresh after it.
inline void PrintAnswer(const char* call, int32_t code) {
  PrintCode(call, code);
  PrintReports();
  taven_sim::ResetCaptures();
}

}  // namespace sample
