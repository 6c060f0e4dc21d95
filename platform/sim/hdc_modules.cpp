// Default answers of the simulated media agent, one row per request type
// whose reply carries more than an empty payload or is followed by output
// messages. Each module adds the rows of its own messages (answer records of
// the sizes its proxy reads, output messages it sends unasked); a request of
// a type without a row gets an empty reply.
#include <cstddef>
#include <vector>

#include "taven_sim/hdc_internal.h"

namespace taven_sim {
namespace hdc {
namespace {

using AnswerFn = void (*)(const HdcRequest& request, ModuleAnswer* answer);

struct ModuleRow {
  uint32_t type;
  AnswerFn answer;
};

// System module: 5002 (get a channel's colour matrix) answers the matrix
// (u32) and 192 bytes of coefficients, all zero; 5001 (set) answers nothing.
constexpr size_t kCscMatrixReplyBytes = 4 + 192;

void SysGetCscMatrix(const HdcRequest&, ModuleAnswer* answer) { answer->answer.assign(kCscMatrixReplyBytes, 0); }

const std::vector<ModuleRow>& Rows() {
  static const std::vector<ModuleRow> rows = {
      {5002, SysGetCscMatrix},
  };
  return rows;
}

}  // namespace

bool DefaultModuleAnswer(const HdcRequest& request, ModuleAnswer* answer) {
  for (const ModuleRow& row : Rows()) {
    if (row.type == request.type) {
      row.answer(request, answer);
      return true;
    }
  }
  return false;
}

}  // namespace hdc
}  // namespace taven_sim
