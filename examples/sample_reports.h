// What the sample programs print of the error reports the simulated machine
// captured: one line per report, its code and then its text or its keys and
// values.
#pragma once

#include <cstdio>

#include "taven_sim/sim.h"

namespace sample {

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

}  // namespace sample
