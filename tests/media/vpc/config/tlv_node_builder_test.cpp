// One vision TLV node per pipeline step.
#include "vpc/config/VpcTlvNodeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "log_site.h"
#include "vpc/config/VpcTlvlist.h"
#include "vpc/executors/ConvertColorExecutor.h"

namespace {

using namespace Ovra::Vpc;
using builder_test::BytesOf;
using builder_test::Element;
using builder_test::NodeBuffer;
using builder_test::Nv12Src;
using builder_test::Pic;
using builder_test::PlainStep;
using builder_test::RgbDst;
using ovra_test::LogMessages;

// Every element type in node order, then the end flag.
const std::vector<uint16_t> kNodeOrder = {3,  4,  5,  6,  7,  8,  9,  10, 24, 11, 18, 12, 17, 19, 28, 29, 30,
                                          31, 32, 33, 34, 35, 13, 14, 15, 16, 25, 26, 27, 20, 21, 22, 23, 2};
// The fifteen element types a node carries whatever the step sets, plus the end flag 2.
const std::set<uint16_t> kAlways = {3, 4, 5, 6, 7, 8, 9, 10, 24, 11, 18, 20, 21, 22, 23, 2};

// Walks kNodeOrder and keeps the fixed and the extra types, so the result is in sending order no
// matter how the extras are listed. An extra type that kNodeOrder lacks is dropped without notice.
std::vector<uint16_t> NodeWith(const std::set<uint16_t>& extra) {
  std::vector<uint16_t> types;
  for (uint16_t t : kNodeOrder) {
    if (kAlways.count(t) != 0 || extra.count(t) != 0) types.push_back(t);
  }
  return types;
}

enum class Edition { kTarnV2, kPellV2 };

// A builder of the edition after a plain crop step, with its record open.
struct Step {
  // The payloads are reached through the concrete test builder, so their address is taken before
  // the pointer is stored as the base type. It stays valid as long as the shared builder lives.
  explicit Step(Edition edition) {
    if (edition == Edition::kTarnV2) {
      auto tarn = std::make_shared<builder_test::TarnV2>();
      cfg = &tarn->cfg_;
      builder = tarn;
    } else {
      auto pell = std::make_shared<builder_test::PellV2>();
      cfg = &pell->cfg_;
      builder = pell;
    }
    // The plain step comes first because it starts the record that the crop, and later the setters
    // of a test, write into.
    PlainStep(*builder, Nv12Src(), RgbDst());
    builder->SetPipePreCrop({0, 0, 1920, 1080});
  }
  std::shared_ptr<VpcCfgBuilder> builder;
  VpcCfgPayloads* cfg = nullptr;
};

// A border with a single nonzero side, which is enough to give a padding something to do.
ko_vpc_make_border_info Replicate() {
  ko_vpc_make_border_info info{};
  info.left = 2;
  info.border_type = KO_VPC_BORD_REPLICATE;
  return info;
}

class TlvNodeBuilderTest : public ovra_test::SimTest {
 protected:
  VpcTlvNodeBuilder nodes;
};

TEST_F(TlvNodeBuilderTest, PlainStepSendsTheFifteenFixedElements) {
  Step step(Edition::kTarnV2);
  NodeBuffer buf;
  ASSERT_TRUE(nodes.BuildTlvNode(step.builder, buf.encoder()));
  EXPECT_EQ(buf.Types(), NodeWith({}));
  // The end flag begins at byte 1402, as the full-buffer test below shows; its head of 4 bytes and
  // payload of 2 bring the node to 1408.
  EXPECT_EQ(buf.NodeBytes(), 1408u);
  // Payloads are copied byte for byte.
  const std::vector<Element> elements = buf.Elements();
  // The positions follow the fixed types in node order: index 5 is type 8, 10 is type 18, 13 is
  // type 22 and 15 is the end flag. A new fixed element would shift them.
  EXPECT_EQ(elements[0].value, BytesOf(step.cfg->top));
  EXPECT_EQ(elements[1].value, BytesOf(step.cfg->cvdr));
  EXPECT_EQ(elements[5].value, std::vector<uint8_t>{step.cfg->in0UvUp});
  EXPECT_EQ(elements[10].value, BytesOf(step.cfg->postCrop));
  EXPECT_EQ(elements[13].value, BytesOf(step.cfg->out[0].csc));
  EXPECT_EQ(elements[15].value, std::vector<uint8_t>({0, 0}));
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(TlvNodeBuilderTest, EachConditionalElementAppearsExactlyWhenItsTestHolds) {
  // Some lambdas in the table capture these two by reference, so they must be declared before it
  // and outlive the loop.
  const Filter filter{};
  const Affine affine{};
  const struct {
    const char* what;
    Edition edition;
    // Receives both the builder and its payloads. A case uses a setter where the setter should
    // trigger the element, and writes a payload field directly where one field has to be tested
    // alone.
    std::function<void(VpcCfgBuilder&, VpcCfgPayloads&)> set;
    // Types expected on top of the fixed ones. An empty set states that the change must not add an
    // element, as for a resize from 8x8 to 8x8 or a scaler in mode 3.
    std::set<uint16_t> extra;
  } cases[] = {
      {"pre-padding", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipePrePadding(Replicate(), 8, 8); }, {12}},
      {"post-padding", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipePostPadding(Replicate(), 8, 8, 0); }, {17}},
      {"post-padding group 1", Edition::kPellV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipePostPadding(Replicate(), 8, 8, 1); }, {}},
      {"histogram", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeHistogram(3072, 1, false); }, {19}},
      {"rotate", Edition::kPellV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeRotate(8, 8, 0); }, {28}},
      {"affine", Edition::kTarnV2, [&](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeAffine(affine, false); }, {29}},
      {"lut", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeLut(ko_vpc_lut_remap{}, 1, 1); }, {30}},
      {"flip, vertical enable only", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.flip.vEn = 1; }, {31}},
      {"filter", Edition::kTarnV2, [&](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeFilter(filter); }, {32}},
      {"blend", Edition::kTarnV2,
       [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeBlend(KO_VPC_BLENDING_ADD_WEIGHT, 0, RgbDst(), {}); }, {33}},
      {"clip part only", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeClip(VpcClip{}); }, {34}},
      {"data-aug byte 32 only", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.dataAug.part32[0] = 1; }, {}},
      {"contrast part only", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeContrast(Contrast{}); }, {34}},
      {"saturation only", Edition::kTarnV2,
       [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeHsv(Hsv{0, 0, 1, {0, 0}, {}, 1, 0}); }, {35}},
      {"hue enable 2", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.hsv.hueEn = 2; }, {35}},
      {"hsv stage bytes only", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.hsv.stageEn[0] = 1; }, {}},
      {"resize unit 0", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeResize({960, 540, 0}, 1920, 1080, 0); }, {13}},
      {"resize unit 1", Edition::kPellV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeResize({960, 540, 0}, 1920, 1080, 1); }, {14}},
      {"equal-size resize", Edition::kTarnV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeResize({8, 8, 0}, 8, 8, 0); }, {}},
      {"scaler 0 mode 0", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.yuvScale[0].mode = 0; }, {15}},
      {"scaler 0 mode 1", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.yuvScale[0].mode = 1; }, {15}},
      {"scaler 0 mode 2", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.yuvScale[0].mode = 2; }, {15}},
      {"scaler 0 mode 3", Edition::kTarnV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.yuvScale[0].mode = 3; }, {}},
      {"scaler 1", Edition::kPellV2, [](VpcCfgBuilder&, VpcCfgPayloads& c) { c.yuvScale[1].mode = 0; }, {16}},
      {"mosaic", Edition::kPellV2,
       [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeMosaic({ko_mosaic{8, {0, 0, 8, 8}}}, 64, 64); }, {25}},
      {"cover", Edition::kPellV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeCover({CoverRegion{}}, 64, 64); }, {26}},
      {"osd", Edition::kPellV2, [](VpcCfgBuilder& b, VpcCfgPayloads&) { b.SetPipeOsd({OsdRegion{}}, nullptr, 64, 64); }, {27}},
      {"sub-channel outputs", Edition::kPellV2,
       [](VpcCfgBuilder& b, VpcCfgPayloads&) {
         // Sub-channel pictures add no element type, so the node has the same types as a plain
         // one.
         const ko_vpc_pic_info subs[2] = {Pic(1, 64, 64), Pic(12, 32, 32)};
         b.SetPicInfo(Nv12Src(), RgbDst(), subs, 2);
         b.SetPipeProcess();
       },
       {}},
  };
  for (const auto& c : cases) {
    // A new builder for each case, because some settings, such as the post-padding enable, outlive
    // a step and would add their element to the following cases.
    Step step(c.edition);
    c.set(*step.builder, *step.cfg);
    NodeBuffer buf;
    ASSERT_TRUE(nodes.BuildTlvNode(step.builder, buf.encoder())) << c.what;
    EXPECT_EQ(buf.Types(), NodeWith(c.extra)) << c.what;
  }
}

// Switches on all eighteen conditional elements together, which also checks their order relative
// to each other; the table above sets them one at a time.
TEST_F(TlvNodeBuilderTest, EveryElementAtOnceTakes10168Bytes) {
  Step step(Edition::kPellV2);
  VpcCfgBuilder& b = *step.builder;
  VpcCfgPayloads& cfg = *step.cfg;
  // Here the enable is written directly, as are the normalize, saturation and scaler switches
  // below, since the node builder decides by the payload and not by which setter ran.
  cfg.prePadding.enable = 1;
  b.SetPipePostPadding(Replicate(), 8, 8, 0);
  b.SetPipeHistogram(3072, 1, false);
  b.SetPipeRotate(8, 8, 0);
  b.SetPipeAffine(Affine{}, false);
  b.SetPipeLut(ko_vpc_lut_remap{}, 1, 1);
  b.SetPipeXflip(0, 8, 8);
  b.SetPipeFilter(Filter{});
  b.SetPipeBlend(KO_VPC_BLENDING_ADD_WEIGHT, 0, RgbDst(), {});
  cfg.dataAug.normalize.enable = 1;
  cfg.hsv.satEn = 1;
  b.SetPipeResize({960, 540, 0}, 1920, 1080, 0);
  // Both resize units are used, giving types 13 and 14; the two scalers below give 15 and 16.
  b.SetPipeResize({960, 540, 0}, 1920, 1080, 1);
  cfg.yuvScale[0].mode = 0;
  cfg.yuvScale[1].mode = 1;
  b.SetPipeMosaic({ko_mosaic{8, {0, 0, 8, 8}}}, 64, 64);
  b.SetPipeCover({CoverRegion{}}, 64, 64);
  b.SetPipeOsd({OsdRegion{}}, nullptr, 64, 64);
  NodeBuffer buf;
  ASSERT_TRUE(nodes.BuildTlvNode(step.builder, buf.encoder()));
  // Equality with the full order also proves that no type is sent twice.
  EXPECT_EQ(buf.Types(), kNodeOrder);
  // Compared with the plain node, the conditional elements add 10168 - 1408 = 8760 bytes, heads
  // included.
  EXPECT_EQ(buf.NodeBytes(), 10168u);
}

TEST_F(TlvNodeBuilderTest, AFullBufferEndsTheBuildAtTheGroupThatDoesNotFit) {
  const struct {
    const char* message;  // null: no report
    // Offset in the node at which the group begins, and payload length of its first element. The
    // first group starts at 0 with 88 bytes, so with the 4-byte head the second starts at 92.
    uint32_t groupStart, firstLen;
    // Turns on scaler 0 so that the resize group has an element to send. Without it that group is
    // empty and the output group starts at the same byte 1189, which is why two rows share this
    // offset with different messages.
    bool scaler;
  } cases[] = {
      {"Push vpc top config to tlv buf fail.", 0, 88, false},
      {"Push vpc channel config to tlv buf fail.", 92, 760, false},
      {"Push vpc pipeline top config to tlv buf fail.", 908, 8, false},
      {"Push vpc pipeline input config to tlv buf fail.", 920, 12, false},
      {"Push vpc pipeline kernel config to tlv buf fail.", 1133, 12, false},
      {"Push vpc pipeline kernel config to tlv buf fail.", 1189, 2376, true},  // its resize group
      {"Push vpc pipeline output config to tlv buf fail.", 1189, 12, false},
      {nullptr, 1402, 2, false},  // the end flag
  };
  for (const auto& c : cases) {
    // The row expects exactly one report and one error line, so those of the previous row must be
    // gone.
    taven_sim::ResetCaptures();
    Step step(Edition::kTarnV2);
    if (c.scaler) step.cfg->yuvScale[0].mode = 0;
    // One byte short: the encoder keeps a byte beyond what it writes.
    NodeBuffer buf(52 + c.groupStart + 4 + c.firstLen);
    // The build is wrapped so that it can either run directly or be handed to ExpectSites, which
    // also checks where the message was logged.
    const auto build = [&] { EXPECT_FALSE(nodes.BuildTlvNode(step.builder, buf.encoder())) << c.groupStart; };
    // A missing end flag makes the build return false but logs and reports nothing, so there is no
    // site to check.
    if (c.message == nullptr) {
      build();
    } else {
      ovra_test::ExpectSites(
          {{c.message, build, taven_sim::kError, c.message, {"BuildTlvNode", "VpcTlvNodeBuilder.cpp"}, true}});
    }
    // A failed build leaves the groups that fitted in the buffer. The caller has to go by the
    // return value, not by the presence of bytes.
    EXPECT_EQ(buf.NodeBytes(), c.groupStart);
    if (c.message == nullptr) {
      EXPECT_TRUE(taven_sim::Logs().empty());
      EXPECT_TRUE(taven_sim::Reports().empty());
      continue;
    }
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{c.message});
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN9999");
    // Searching backwards from position 0 tests for a prefix. The text is compared only up to the
    // line number, so moving code in the builder's source does not break the test.
    EXPECT_EQ(report.text.rfind(std::string(c.message) + "[FUNC:BuildTlvNode][FILE:VpcTlvNodeBuilder.cpp][LINE:", 0),
              0u)
        << report.text;
  }
}

// A null builder is refused before anything is written, with one error line.
TEST_F(TlvNodeBuilderTest, AnEmptyBuilderBuildsNothing) {
  NodeBuffer buf;
  EXPECT_FALSE(nodes.BuildTlvNode(nullptr, buf.encoder()));
  EXPECT_EQ(buf.NodeBytes(), 0u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"vpc cfg builder is null."});
}

// Starting a new step resets the flip and the resize but not the enable of the padding or the
// channel cache. A list builder that reuses one builder for several steps therefore passes these
// on to the later nodes.
TEST_F(TlvNodeBuilderTest, LaterStepsOfAListKeepPaddingAndChannelCache) {
  Step step(Edition::kTarnV2);
  VpcCfgBuilder& b = *step.builder;
  // Two sides are nonzero, so the zero borders expected in the second node prove that the border
  // sizes were reset.
  ko_vpc_make_border_info border = Replicate();
  border.bottom = 6;
  b.SetPipePostPadding(border, 64, 32, 0);
  b.SetChannelCache(5);
  b.SetPipeXflip(1, 64, 32);
  b.SetPipeResize({960, 540, 0}, 1920, 1080, 0);
  NodeBuffer first;
  ASSERT_TRUE(nodes.BuildTlvNode(step.builder, first.encoder()));
  // The set is unordered as far as the expectation goes; in the node itself the padding 17 comes
  // first, then the flip 31 and the resize 13.
  EXPECT_EQ(first.Types(), NodeWith({17, 31, 13}));

  // The next step of the same list sets nothing of that.
  PlainStep(b, Nv12Src(), RgbDst());
  NodeBuffer second;
  ASSERT_TRUE(nodes.BuildTlvNode(step.builder, second.encoder()));
  // Element 17 is still sent because its enable byte stayed 1, while the flip and the resize are
  // gone.
  EXPECT_EQ(second.Types(), NodeWith({17}));
  const std::vector<Element> elements = second.Elements();
  const auto padding = std::find_if(elements.begin(), elements.end(), [](const Element& e) { return e.type == 17; });
  Padding sent{};
  std::memcpy(&sent, padding->value.data(), sizeof(sent));
  // The borders are back to 0, but heightM1 keeps 31, which is the height 32 of the first step
  // minus one.
  EXPECT_EQ(std::vector<uint32_t>({sent.enable, sent.bottom, sent.top, sent.right, sent.left, sent.heightM1}),
            std::vector<uint32_t>({1, 0, 0, 0, 0, 31}));
  ChnCtrl ctrl{};
  // Index 2 is the third fixed element, type 5, which carries the channel control with the cache
  // value 5 set before the first node.
  std::memcpy(&ctrl, elements[2].value.data(), sizeof(ctrl));
  EXPECT_EQ(ctrl.cacheEn, 1);
  EXPECT_EQ(ctrl.cacheValue, 5u);
}

// A list build's refusals, from its opening or one of its nodes, name the
// build that was asked.
TEST(VpcTlvlistSiteTest, RefusalsNameTheListBuild) {
  ConvertColorExecutor executor(Nv12Src(), RgbDst());
  executor.SetTaskGroupNum(1);
  // The buffer is larger than some of the capacities passed below. The list is told a smaller
  // capacity to make it run out of room while the memory behind it stays valid.
  std::vector<uint8_t> buf(1 << 16);
  uint32_t size = 0;
  const auto site = [](const char* func) { return ovra_test::Site{func, "VpcTlvlist.cpp"}; };
  // Opens a new list for each attempt, so a refusal cannot affect the following one, and picks the
  // single or the batch build by the last argument.
  const auto build = [&](ovra::ChipType chip, uint32_t capacity, bool batch) {
    VpcTlvlist list(buf.data(), capacity, chip);
    EXPECT_FALSE(batch ? list.BuildBatchTlvList(executor, size, false) : list.BuildTlvlist(executor, size));
  };
  // The cases fail at successive stages: no builder for the chip, then 40 bytes that cannot hold
  // the header, then 1000 bytes that hold the header but not a node, since a plain node already
  // takes 1408. The first stage is tried with both builds, because each must log under its own
  // function name.
  ovra_test::ExpectSites({
      {"no builder, single", [&] { build(ovra::kChipPellV1A, 1 << 16, false); }, taven_sim::kError,
       "vpc config builder of chip type 2 is null.", site("BuildTlvlist"), true},
      {"no builder, batch", [&] { build(ovra::kChipPellV1A, 1 << 16, true); }, taven_sim::kError,
       "vpc config builder of chip type 2 is null.", site("BuildBatchTlvList"), true},
      {"no room for the header", [&] { build(ovra::kChipTarnV2, 40, false); }, taven_sim::kError,
       "init tlv buf fail.", site("BuildTlvlist"), true},
      {"no room for a node", [&] { build(ovra::kChipTarnV2, 1000, false); }, taven_sim::kError,
       "build tlv node fail.", site("BuildTlvlist"), true},
  });
}

}  // namespace
