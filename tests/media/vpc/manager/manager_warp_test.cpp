// The vision manager's channel workspaces, transform matrices and affine
// warp: the order of the workspace checks and what the processor makes of a
// request on each edition, the all-or-nothing allocation, the matrices
// computed without a processor, and the steps of a warp before any value is
// looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "manager_test_support.h"
#include "processor_fixture.h"

namespace {

using namespace manager_test;

// Drives the vision manager's workspace, matrix and warp entry points against a simulated runtime,
// then compares the return code, the error reports and the runtime calls that a request left
// behind. Workspace tests send requests through the manager and read the stored records back
// through the processor with a scripted executor. Matrix tests use a manager built on a null
// processor. A warp that succeeds needs a created channel, then a workspace set on it, then the
// launch and the fetch of its result. Reports collect in shared simulator state, so tests reset
// the captures before a call whose reports they compare.
constexpr int32_t kNotPerm = static_cast<int32_t>(0xA0078009u);

using processor_test::WorkspaceRequest;

// Collects the first argument, the byte count, of the recorded rtMalloc calls in call order. The
// edition test turns recording on and clears older calls first, so its list holds that one
// request's buffers.
std::vector<int64_t> DeviceAllocSizes() {
  std::vector<int64_t> sizes;
  for (const taven_sim::Call& call : taven_sim::Calls("rtMalloc")) sizes.push_back(call.args[0]);
  return sizes;
}

class WarpManagerTest : public ChannelsTest {
 protected:
  // The channel's workspace records as a warp executor receives them.
  std::vector<Ovra::ChnWorkspace> Workspaces(int32_t channel) {
    // Asks the processor, not the manager, to hand the channel's workspaces to a scripted
    // executor, which keeps what it was given. The hand-over must succeed even when the channel
    // has no workspace, in which case the list is empty. The hold is local and ends with this
    // call, so callers compare addresses and sizes and do not use the memory.
    processor_test::ScriptedExecutor executor;
    Ovra::ChnMemoryHold workspaces;
    EXPECT_EQ(processor->SetChnWorkspace(channel, executor, workspaces), 0u);
    return executor.ChnWorkspaces();
  }
  // Takes the requests by value so that data() gives a writable pointer. The count is the vector's
  // size; tests that need a count that disagrees with the entries call the manager directly.
  int32_t SetWorkspace(int32_t channel, std::vector<ko_vpc_workspace_param> requests) {
    return manager->ko_mpi_vpc_set_chn_workspace(channel, requests.data(), static_cast<uint32_t>(requests.size()));
  }
};

// ---- workspaces ------------------------------------------------------------------

TEST_F(WarpManagerTest, WorkspaceRequestsAreCheckedEntryByEntryBeforeTheFuncsAreCompared) {
  // The arguments are the func, the source width and height, the destination width and height, and
  // an optional reserved value. The rows below each change one of them to trigger one refusal.
  const ko_vpc_workspace_param good = WorkspaceRequest(0, 64, 64, 64, 64);
  // The count is kept apart from the requests so that a row can pass a count of 0 with one entry
  // present. Where a row's second entry breaks two rules at once, such as func 0 twice and height
  // 8193, the expected refusal shows which check runs first.
  const struct {
    const char* what;
    std::vector<ko_vpc_workspace_param> requests;
    uint32_t count;
    std::vector<std::string> refusal;  // "EN0001" key values
    const char* innerText;             // the "EN9999" line, if any
  } cases[] = {
      {"count 0", {good}, 0, {"value=0", "param=workspace param cnt", "reason=it should be 1 or 2"}, nullptr},
      {"count 3",
       {good, good, good},
       3,
       {"value=3", "param=workspace param cnt", "reason=it should be 1 or 2"},
       nullptr},
      {"entry 1 reserved before the equal funcs",
       {good, WorkspaceRequest(0, 64, 64, 64, 64, 5)},
       2,
       {"value=5", "param=workspace param reserved value", "reason=The reserved value for workspace_param should be 0"},
       nullptr},
      {"entry 1 destination height before the equal funcs",
       {good, WorkspaceRequest(0, 64, 64, 64, 8193)},
       2,
       {"value=8193", "param=pic height", "reason=set height = 8193 failed, its range should be [6, 8192]"},
       "Check output pic max width, max height of workspace para[1] failed."},
      {"equal funcs",
       {good, good},
       2,
       {"value=0", "param=workspace param func",
        "reason=workspace_param[0].func = 0, workspace_param[1].func = 0 cannot be the same"},
       nullptr},
      {"source width 4097",
       {WorkspaceRequest(1, 4097, 64, 64, 64)},
       1,
       {"value=4097", "param=pic width", "reason=set width = 4097 failed, its range should be [10, 4096]"},
       "Check input pic max width, max height of workspace para[0] failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const, so the row's entries are copied into a vector the call can take a plain
    // pointer to.
    std::vector<ko_vpc_workspace_param> requests = c.requests;
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_set_chn_workspace(chn, requests.data(), c.count), kIllegal);
    EXPECT_EQ(ReportValues("EN0001"), c.refusal);
    if (c.innerText != nullptr) {
      // A size refusal leaves two reports, the value's own and then a line naming the failing
      // entry by its index. The other refusals leave the first report only.
      EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
      EXPECT_TRUE(Logged(c.innerText));
    } else {
      EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0001"});
    }
    // The checks must finish before any device memory is requested, so a refused request has
    // nothing to give back.
    EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
  }
  EXPECT_TRUE(Workspaces(chn).empty()) << "a refused request leaves the channel without workspaces";
  EXPECT_EQ(manager->ko_mpi_vpc_set_chn_workspace(chn, nullptr, 1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003").back(), "param=workspace_param");
  // The null pointer and the count of 0 would both be refused too. The channel's code coming back
  // shows that the channel range is checked ahead of them.
  EXPECT_EQ(manager->ko_mpi_vpc_set_chn_workspace(MaxChn() + 1, nullptr, 0), kInvalidChn);
}

TEST_F(WarpManagerTest, TheEditionDecidesTheBufferCountAndAnyNonZeroFuncIsTheWarpsUse) {
  taven_sim::SetCallRecording(true);
  taven_sim::ClearCalls();
  // Func 7 is neither 0 nor 1 and is still accepted, filling the same half of the size record as
  // func 1 would.
  ASSERT_EQ(SetWorkspace(chn, {WorkspaceRequest(7, 1920, 1080, 1920, 1080)}), 0);
  const size_t buffers = Chip() == ovra::kChipTarnV2 ? 2 : 1;
  // Each buffer takes three bytes a pixel of the requested picture: 1920 x 1080 x 3 = 6220800.
  // Where the edition uses two buffers, both have the full size.
  EXPECT_EQ(DeviceAllocSizes(), std::vector<int64_t>(buffers, 6220800));
  EXPECT_TRUE(Logged("dev 0 Set chnl id " + std::to_string(chn) + " workspace success, count = 1"));
  const std::vector<Ovra::ChnWorkspace> workspaces = Workspaces(chn);
  ASSERT_EQ(workspaces.size(), buffers);
  // Every buffer carries the same eight sizes. The first four belong to func 0 and stay zero as
  // nobody asked for it; the last four hold the source and destination sizes of the non-zero func.
  for (const Ovra::ChnWorkspace& ws : workspaces) {
    EXPECT_EQ(std::vector<uint32_t>(ws.picSize, ws.picSize + 8),
              (std::vector<uint32_t>{0, 0, 0, 0, 1920, 1080, 1920, 1080}));
  }

  // Set once: the second request changes nothing.
  taven_sim::ResetCaptures();
  // The second request uses func 0, which the first left unset, and is refused all the same: the
  // limit is one successful set per channel, not one per func.
  EXPECT_EQ(SetWorkspace(chn, {WorkspaceRequest(0, 64, 64, 64, 64)}), kNotPerm);
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0004"});
  EXPECT_EQ(taven_sim::CallCount("rtMalloc"), 0u);
  const std::vector<Ovra::ChnWorkspace> kept = Workspaces(chn);
  ASSERT_EQ(kept.size(), buffers);
  EXPECT_EQ(kept[0].devAddr, workspaces[0].devAddr);

  // A destroyed and re-created channel takes a new set.
  ASSERT_EQ(manager->ko_mpi_vpc_destroy_chn(chn), 0);
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(manager->ko_mpi_vpc_create_chn(chn, &attr), 0);
  EXPECT_TRUE(Workspaces(chn).empty());
  // Two requests with different funcs share one set of buffers, so the number of buffers still
  // follows the edition and not the number of requests.
  EXPECT_EQ(SetWorkspace(chn, {WorkspaceRequest(0, 64, 64, 64, 64), WorkspaceRequest(1, 128, 64, 128, 64)}), 0);
  EXPECT_EQ(Workspaces(chn).size(), buffers);
  taven_sim::SetCallRecording(false);
}

TEST_F(WarpManagerTest, AFailedAllocationLeavesNoWorkspaceAndTheChannelMayAskAgain) {
  // The last buffer of the set fails: the second on chip type 5.
  const int skip = Chip() == ovra::kChipTarnV2 ? 1 : 0;
  // The live device blocks are counted beforehand, so the later comparison finds a leaked buffer
  // whatever else is allocated at this point.
  const size_t before = processor_test::LiveBlocks(taven_sim::MemoryKind::kDevice);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtMalloc", 1, 2, skip);
  EXPECT_EQ(SetWorkspace(chn, {WorkspaceRequest(1, 64, 64, 64, 64)}), -1) << "the allocator's code";
  EXPECT_EQ(Errors().back(), "dev 0 malloc device buffer failed");
  EXPECT_TRUE(Workspaces(chn).empty());
  EXPECT_EQ(processor_test::LiveBlocks(taven_sim::MemoryKind::kDevice), before);
  // The injected fault is used up, so the same request now succeeds. It also shows that a failed
  // attempt does not count as the channel's one permitted set.
  ASSERT_EQ(SetWorkspace(chn, {WorkspaceRequest(1, 64, 64, 64, 64)}), 0);
  EXPECT_EQ(Workspaces(chn).size(), Chip() == ovra::kChipTarnV2 ? 2u : 1u);
}

// ---- matrices ----------------------------------------------------------------------

TEST_F(WarpManagerTest, TheAffineTransformNeedsNoProcessorAndKeepsTheLeadingWord) {
  ovra::VpcManager bare(nullptr);
  ko_point_pair_info pairs{};
  pairs.src_point_count = 3;
  pairs.dest_point_count = 3;
  const float src[3][2] = {{0, 0}, {10, 0}, {0, 10}};
  for (uint32_t i = 0; i < 3; ++i) {
    pairs.src_points[i] = {src[i][0], src[i][1]};
    // Each destination is the source doubled and shifted by (5, -3): (10, 0) goes to (25, -3) and
    // (0, 10) to (5, 17). The matrix must therefore have 2 on the diagonal and 5 and -3 in the
    // third column.
    pairs.dest_points[i] = {2 * src[i][0] + 5, 2 * src[i][1] - 3};
  }
  ko_transform_matrix m{};
  m.reserved = 0xCAFEu;
  // A stale value in a cell the transform does not use: the expected matrix has 0 there, so the
  // whole 3 x 4 block must be written, not just the six coefficients.
  m.matrix[2][3] = 9.0F;
  ASSERT_EQ(bare.ko_mpi_vpc_get_affine_transform(&pairs, &m), 0);
  EXPECT_EQ(m.reserved, 0xCAFEu);
  const float expected[3][4] = {{2, 0, 5, 0}, {0, 2, -3, 0}, {0, 0, 0, 0}};
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) EXPECT_NEAR(m.matrix[r][c], expected[r][c], 1e-5) << r << "," << c;
  }

  // Four destination points: the executor's refusal, then the manager's;
  // the matrix stays as it was.
  pairs.dest_point_count = 4;
  const ko_transform_matrix before = m;
  taven_sim::ResetCaptures();
  EXPECT_EQ(bare.ko_mpi_vpc_get_affine_transform(&pairs, &m), kIllegal);
  // Compares every byte, the leading word included, so even a partly written result would show.
  EXPECT_EQ(std::memcmp(&before, &m, sizeof(m)), 0);
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  EXPECT_EQ(ReportValues("EN0001")[2], "reason=set dest_point_count = 4 failed, its value should be 3");
  EXPECT_TRUE(Logged("set affine user para failed, please check."));

  taven_sim::ResetCaptures();
  EXPECT_EQ(bare.ko_mpi_vpc_get_affine_transform(nullptr, nullptr), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=point_pair_info"});
}

TEST_F(WarpManagerTest, TheRotationMatrixNeedsNoProcessorAndKeepsTheLeadingWord) {
  ovra::VpcManager bare(nullptr);
  ko_transform_matrix m{};
  m.reserved = 0xBEEFu;
  // Fills the third row with stale values, which the call has to replace with zeros.
  for (float& value : m.matrix[2]) value = 7.0F;
  ASSERT_EQ(bare.ko_mpi_vpc_get_rotation_matrix(ko_float_point{10.0F, 20.0F}, 0.0, 2.0, &m), 0);
  EXPECT_EQ(m.reserved, 0xBEEFu);
  // At angle 0 and scale 2 the shift that keeps the centre in place is (1 - 2) x 10 = -10 and (1 -
  // 2) x 20 = -20. These values are exact in float, so the cells are compared without a tolerance.
  const float expected[3][4] = {{2, 0, -10, 0}, {0, 2, -20, 0}, {0, 0, 0, 0}};
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(m.matrix[r][c], expected[r][c]) << r << "," << c;
  }
  taven_sim::ResetCaptures();
  EXPECT_EQ(bare.ko_mpi_vpc_get_rotation_matrix(ko_float_point{0, 0}, 90.0, 1.0, nullptr), kNullPtr);
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0003"});
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=matrix"});
}

// ---- the affine warp ------------------------------------------------------------------

TEST_F(WarpManagerTest, TheChannelAndItsWorkspacesComeBeforeAnyValue) {
  ko_transform_matrix m = IdentityMatrix();
  ko_warp_transform_param param{Pic(1, 64, 32), Pic(1, 64, 32), TransformConfig(9, 9, 300)};
  // Out of range, even with a null matrix.
  EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(MaxChn() + 1, nullptr, &param, &taskId, -1), kInvalidChn);
  // In range but never created: the workspace hand-over answers before the
  // configuration is looked at.
  const int32_t unmade = MaxChn();
  // MaxChn() itself is the highest id in range, which is why this call gets past the range check
  // and is answered with kUnexist.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(unmade, &m, &param, &taskId, -1), kUnexist);
  EXPECT_TRUE(ReportValues("EN0001").empty());
  // The null checks in order.
  const struct {
    const char* name;
    ko_transform_matrix* matrix;
    ko_warp_transform_param* param;
    uint32_t* task;
  } nulls[] = {
      {"matrix", nullptr, nullptr, nullptr},
      {"warp_affine_param", &m, nullptr, nullptr},
      {"task_id", &m, &param, nullptr},
  };
  for (const auto& c : nulls) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(chn, c.matrix, c.param, c.task, -1), kNullPtr);
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{std::string("param=") + c.name});
  }
  ko_warp_transform_param noDst = param;
  // An address inside the parameters is checked as well and reported by its full path. The odd
  // configuration is still in place here, so this check too comes before its values.
  noDst.dst.picture_address = 0;
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(chn, &m, &noDst, &taskId, -1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=warp_affine_param->dst.picture_address"});
  EXPECT_EQ(CmdlistCount(), 0u);
}

TEST_F(WarpManagerTest, ATwoFormatPairRunsThroughTheWarpsWorkspace) {
  ko_transform_matrix m = IdentityMatrix();
  ko_warp_transform_param param{Pic(1, 640, 480), Pic(1, 640, 480), TransformConfig()};
  // Without a workspace.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(chn, &m, &param, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportValues("EN0001")[2],
            "reason=when input format = 1 and output format = 1, the ko_mpi_vpc_set_chn_workspace interfaceneeds to "
            "be set.");
  EXPECT_TRUE(Logged("set warp affine user para fail, please check."));
  ASSERT_EQ(SetWorkspace(chn, {WorkspaceRequest(1, 640, 480, 640, 480)}), 0);
  taven_sim::ResetCaptures();
  ASSERT_EQ(manager->ko_mpi_vpc_warp_affine(chn, &m, &param, &taskId, -1), 0);
  // The launch has one more node on the edition that allocates two workspace buffers.
  EXPECT_EQ(LastRequest().nodes, Chip() == ovra::kChipTarnV2 ? 3u : 2u);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  // A source wider than the warp takes.
  ko_warp_transform_param wide{Pic(1, 4097, 16), Pic(1, 640, 480), TransformConfig()};
  taven_sim::ResetCaptures();
  // Drops what the successful warp left on the device side, so the count of 0 below speaks for the
  // wide request alone.
  taven_sim::ResetDeviceCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_warp_affine(chn, &m, &wide, &taskId, -1), kIllegal);
  // A width of 4097 exceeds both the 640 workspace and the warp's own limit of 4096. The reason
  // quotes the limit, so the fixed range is checked first.
  EXPECT_EQ(ReportValues("EN0001")[2], "reason=set width = 4097 failed, its range should be [10, 4096]");
  EXPECT_EQ(CmdlistCount(), 0u);
}

}  // namespace
