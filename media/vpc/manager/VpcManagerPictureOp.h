// The common pattern of the vision manager's one-picture operations that
// check nothing but pointers and addresses themselves (drawing, filters,
// colour adjustment): each is a row of names and texts plus its executor
// and steps. Included by the files of those operations only.
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>

#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"

namespace ovra {

struct VpcManager::PictureOp {
  const char* block;       // the parameter block's null-check name
  const char* elements;    // the element array's ("<block>-><array>"); null: the block has none
  bool taskIdFirst;        // the task id checked before the block
  const char* failText;    // the text of the executor's (first) step
  const char* formatText;  // the text of a second check step; null: none
};

template <typename Block>
const void* ElementsOf(const Block&) {
  return nullptr;
}
inline const void* ElementsOf(const ko_mosaic_param& block) { return block.mosaic; }
inline const void* ElementsOf(const ko_cover_param& block) { return block.cover; }
inline const void* ElementsOf(const ko_line_param& block) { return block.line; }
inline const void* ElementsOf(const ko_osd_param& block) { return block.osd; }

template <typename Executor, typename Block>
int32_t VpcManager::RunPictureOp(const log::CallSite& site, const PictureOp& op, int32_t chn, const Block* block,
                                 uint32_t* taskId, int32_t milliSec,
                                 const char* (*steps)(Executor&, const Block&)) {
  using vpc_steps::RefuseNullArgs;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret != 0) return ret;
  ret = op.taskIdFirst ? RefuseNullArgs(site, {{taskId, "task_id"}, {block, op.block}})
                       : RefuseNullArgs(site, {{block, op.block}});
  if (ret == 0 && op.elements != nullptr) ret = RefuseNullArgs(site, {{ElementsOf(*block), op.elements}});
  if (ret == 0 && !op.taskIdFirst) ret = RefuseNullArgs(site, {{taskId, "task_id"}});
  if (ret != 0) return ret;
  ret = RefuseNullArgs(site, {{block->src.picture_address, op.block, "->src.picture_address"},
                              {block->dst.picture_address, op.block, "->dst.picture_address"}});
  if (ret != 0) return ret;
  Executor executor(block->src, block->dst);
  vpc_steps::ClearCheckRet();
  if (const char* refused = steps(executor, *block)) return vpc_steps::SetterFailed(site, refused);
  return static_cast<int32_t>(Launch(chn, executor, Target::Numbered(taskId, milliSec)));
}

}  // namespace ovra
