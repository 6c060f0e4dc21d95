// Outside input of the loaded models: packed descriptions holding the most
// tasks a model record counts, in one stream or in a stream each, are
// collected, loaded and destroyed in time proportional to their size.
#include <gtest/gtest.h>

#include <vector>

#include "linear_cost.h"
#include "tcore_model_builder.h"

namespace {

using tcore_test::AddrOf;
using tcore_test::kHeadFlag;

class ModelInputCostTest : public tcore_test::ModelTest {};

TEST_F(ModelInputCostTest, LargestPackedDescriptionsLoadInLinearTime) {
  static const char kName[] = "endGraph";
  constexpr uint32_t kMostTasks = 65535;
  constexpr uint32_t kModel = 30;
  ovra_test::ProductionLogLevels();
  std::vector<PackedTaskDesc> tasks(kMostTasks);
  for (uint32_t t = 0; t < kMostTasks; ++t) tasks[t] = {t, AddrOf(kName), 0};
  for (const uint32_t streamCount : {1u, kMostTasks}) {
    SCOPED_TRACE(streamCount);
    const uint32_t perStream = kMostTasks / streamCount;
    std::vector<PackedStreamDesc> streams(streamCount);
    for (uint32_t s = 0; s < streamCount; ++s) {
      streams[s] = {s, s == 0 ? kHeadFlag : TCORE_STREAM_FLAG_TCORE, static_cast<uint16_t>(perStream),
                    AddrOf(&tasks[s * perStream])};
    }
    PackedModelDesc desc{};
    desc.modelId = kModel;
    desc.streamNum = static_cast<uint16_t>(streamCount);
    desc.streams = AddrOf(streams.data());
    tagTcoreModelInfo info{};
    std::vector<tagTcoreTaskInfo> taskList;
    std::vector<tagModelStreamInfo> streamList;
    std::vector<tagModelQueueInfo> queues;
    ovra_test::ExpectLinearCost("model description", [&] {
      ASSERT_EQ(manager.TransModelInfo(AddrOf(&desc), info, taskList, streamList, queues, nullptr), 0u);
      ASSERT_EQ(manager.ModelLoad(&info, nullptr), 0u);
      EXPECT_EQ(manager.models[kModel].streams.size(), streamCount);
      EXPECT_EQ(manager.models[kModel].ModelDestroy(), 0u);
    });
    EXPECT_EQ(info.tcoreTaskNum, kMostTasks);
  }
}

}  // namespace
