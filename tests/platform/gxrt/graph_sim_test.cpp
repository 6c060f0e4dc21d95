// The run-time context a GraphOp lays out: node information, value slots,
// tensors and their addresses, attributes, stream, and the switches that
// take parts away.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gx/op_desc.h"
#include "gxrt/ovra_context.h"
#include "sim_fixture.h"
#include "taven_sim/graph.h"
#include "taven_sim/sim.h"

namespace {

using taven_sim::GraphOp;
using taven_sim::TensorAddress;

// Builds GraphOp objects, asks them for their OvraContext and reads it back through the gxrt
// getters a kernel would use, so each test compares what was put in with what comes out. The tests
// go from a complete context to the address forms of tensors, the attribute payloads and the parts
// that switches remove. A context is fetched after the op is set up, and again after later
// changes. The last test needs no GraphOp: it fixes how the shape and descriptor classes answer
// for indexes past their count.
class GraphSimTest : public ovra_test::SimTest {};

// What a kernel takes as a tensor's data address; null when missing.
const void* DataAddress(const gxrt::Tensor& t) {
  // Without a manager GetAddr is the data itself; with one it is a handle that has to be passed to
  // the manager to get the data.
  if (t.GetAddrManager() == nullptr) return t.GetAddr();
  void* address = nullptr;
  // A non-zero status counts as no address, whatever the manager may have written.
  if (t.GetAddrManager()(t.GetAddr(), gxrt::kTensorOperationGetAddress, &address) != 0) return nullptr;
  return address;
}

TEST_F(GraphSimTest, ContextCarriesNodeSlotsAndStream) {
  GraphOp op("AdjustHue");
  // The origin height 478 differs from the storage height 480 so that the checks below can tell
  // the two shapes apart.
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3}).Origin({1, 478, 640, 3});
  op.AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {1}).Values(std::vector<float>{0.25f});
  op.AddOutput(gx::FORMAT_NCHW, gx::DT_FLOAT16, {1, 3, 480, 640});
  int stream = 0;
  op.Stream(&stream);
  const gxrt::OvraContext* ctx = op.Context();

  const gxrt::ComputeNodeInfo* node = ctx->GetComputeNodeInfo();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->GetNodeType(), "AdjustHue");
  EXPECT_EQ(node->GetInputsNum(), 2u);
  EXPECT_EQ(node->GetOutputsNum(), 1u);
  ASSERT_NE(ctx->GetInputDesc(1), nullptr);
  EXPECT_EQ(ctx->GetInputDesc(1)->GetDataType(), gx::DT_FLOAT);
  EXPECT_EQ(ctx->GetInputDesc(1)->GetStorageFormat(), gx::FORMAT_ND);
  ASSERT_NE(ctx->GetOutputDesc(0), nullptr);
  EXPECT_EQ(ctx->GetOutputDesc(0)->GetDataType(), gx::DT_FLOAT16);
  // Two inputs and one output were added, so index 2 and index 1 are the first past each end and
  // read as null.
  EXPECT_EQ(ctx->GetInputDesc(2), nullptr);
  EXPECT_EQ(ctx->GetOutputDesc(1), nullptr);

  // Slots: inputs, outputs, then the stream.
  EXPECT_EQ(ctx->GetValueNum(), 4u);
  const gxrt::StorageShape* shape = ctx->GetStorageShape(0);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetStorageShape().GetDim(1), 480);
  EXPECT_EQ(shape->GetOriginShape().GetDim(1), 478);
  EXPECT_EQ(ctx->GetStorageShape(2)->GetStorageShape().GetDim(1), 3);
  // Slot 3 holds the stream and is not handed out as a shape; slot 4 is past the end. Both give
  // null.
  EXPECT_EQ(ctx->GetStorageShape(3), nullptr);
  EXPECT_EQ(ctx->GetStorageShape(4), nullptr);
  EXPECT_EQ(ctx->GetStream(), &stream);

  const gxrt::Tensor* scalar = ctx->GetTensor(1);
  ASSERT_NE(scalar, nullptr);
  EXPECT_EQ(scalar->GetSize(), sizeof(float));
  EXPECT_EQ(scalar->GetDataType(), gx::DT_FLOAT);
  float value = 0;
  // The bytes are copied into a float, so the check needs nothing from the alignment of the host
  // buffer.
  std::memcpy(&value, DataAddress(*scalar), sizeof(value));
  EXPECT_EQ(value, 0.25f);
}

TEST_F(GraphSimTest, TensorAddressModes) {
  GraphOp op("Test");
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  for (TensorAddress mode : {TensorAddress::kPlain, TensorAddress::kNull, TensorAddress::kCallback,
                             TensorAddress::kCallbackFails, TensorAddress::kCallbackNull}) {
    // The loop order fixes the indexes used below: 0 plain, 1 null, 2 callback, 3 failing
    // callback, 4 callback answering null. Every input gets the status 507, but it shows just
    // where the callback fails.
    op.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {4}).Host(bytes).Address(mode, 507);
  }
  const gxrt::OvraContext* ctx = op.Context();
  const void* data0 = op.Input(0).host().data();
  const void* data2 = op.Input(2).host().data();
  EXPECT_EQ(ctx->GetTensor(0)->GetAddrManager(), nullptr);
  EXPECT_EQ(ctx->GetTensor(0)->GetAddr(), data0);
  EXPECT_EQ(ctx->GetTensor(1)->GetAddr(), nullptr);

  void* address = nullptr;
  const gxrt::Tensor* managed = ctx->GetTensor(2);
  ASSERT_NE(managed->GetAddrManager(), nullptr);
  // The managed tensor's own address must differ from the data, or a kernel that skipped the
  // manager would go unnoticed.
  EXPECT_NE(managed->GetAddr(), data2);
  EXPECT_EQ(managed->GetAddrManager()(managed->GetAddr(), gxrt::kTensorOperationGetAddress, &address), 0u);
  EXPECT_EQ(address, data2);
  // An operation other than the address query is refused with a non-zero status.
  EXPECT_NE(managed->GetAddrManager()(managed->GetAddr(), 1, &address), 0u);

  const gxrt::Tensor* failing = ctx->GetTensor(3);
  // Cleared first, so that the null check after the call shows that a failing manager wrote
  // nothing.
  address = nullptr;
  EXPECT_EQ(failing->GetAddrManager()(failing->GetAddr(), gxrt::kTensorOperationGetAddress, &address), 507u);
  EXPECT_EQ(address, nullptr);
  const gxrt::Tensor* answersNull = ctx->GetTensor(4);
  // Starts as some non-null pointer, so that the null read afterwards must have been written by
  // the callback.
  address = &address;
  EXPECT_EQ(answersNull->GetAddrManager()(answersNull->GetAddr(), gxrt::kTensorOperationGetAddress, &address), 0u);
  EXPECT_EQ(address, nullptr);

  // The four manager calls above in order: the query (0), the refused operation (1), the failing
  // query and the query answering null. Refused and failing calls are recorded too.
  std::vector<int64_t> operations;
  for (const taven_sim::Call& call : taven_sim::Calls("TensorAddressManager")) operations.push_back(call.args.at(0));
  EXPECT_EQ(operations, (std::vector<int64_t>{0, 1, 0, 0}));
}

TEST_F(GraphSimTest, AttributesByIndexInPayloadForms) {
  GraphOp op("Test");
  // Index 6 is left out on purpose: the count is the highest index plus one, 8, and the gap reads
  // as null.
  op.IntAttr(0, -7).FloatAttr(1, 0.5f).BoolAttr(2, true).StringAttr(3, "HWC").ListIntAttr(4, {1, 2, 3});
  op.ListFloatAttr(5, {1.5f, 2.5f}).ListListIntAttr(7, {{{1, 2}}, std::nullopt, {{}}});
  const gxrt::RuntimeAttrs* attrs = op.Context()->GetComputeNodeInfo()->GetAttrs();
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->GetAttrNum(), 8u);
  EXPECT_EQ(*static_cast<const int64_t*>(attrs->GetPointerByIndex(0)), -7);
  EXPECT_EQ(*static_cast<const float*>(attrs->GetPointerByIndex(1)), 0.5f);
  // A bool is stored as one byte, so it is read as uint8_t.
  EXPECT_EQ(*static_cast<const uint8_t*>(attrs->GetPointerByIndex(2)), 1u);
  EXPECT_STREQ(static_cast<const char*>(attrs->GetPointerByIndex(3)), "HWC");
  const auto* ints = static_cast<const gxrt::ContinuousVector<int64_t>*>(attrs->GetPointerByIndex(4));
  EXPECT_EQ(std::vector<int64_t>(ints->GetData(), ints->GetData() + ints->GetSize()), (std::vector<int64_t>{1, 2, 3}));
  const auto* floats = static_cast<const gxrt::ContinuousVector<float>*>(attrs->GetPointerByIndex(5));
  EXPECT_EQ(std::vector<float>(floats->GetData(), floats->GetData() + floats->GetSize()),
            (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(attrs->GetPointerByIndex(6), nullptr);
  const auto* lists = static_cast<const gxrt::ContinuousVectorVector*>(attrs->GetPointerByIndex(7));
  ASSERT_EQ(lists->GetSize(), 3u);
  EXPECT_EQ(lists->Get(0)->GetSize(), 2u);
  EXPECT_EQ(lists->Get(0)->GetData()[1], 2);
  // A missing inner list is null, while the empty one after it is a real list of size 0; a kernel
  // has to tell them apart.
  EXPECT_EQ(lists->Get(1), nullptr);
  EXPECT_EQ(lists->Get(2)->GetSize(), 0u);
  EXPECT_EQ(lists->Get(3), nullptr);
  EXPECT_EQ(attrs->GetPointerByIndex(8), nullptr);
}

TEST_F(GraphSimTest, SwitchesTakePartsAway) {
  GraphOp op("Test");
  // DropDesc takes the description away and leaves the value slot; DropValue on the next input
  // does the reverse.
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 2, 2, 3}).DropDesc();
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 2, 2, 3}).DropValue();
  op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 2, 2, 3});
  op.IntAttr(0, 1).Stream(&op);
  const gxrt::OvraContext* ctx = op.Context();
  EXPECT_EQ(ctx->GetInputDesc(0), nullptr);
  EXPECT_NE(ctx->GetStorageShape(0), nullptr);
  EXPECT_NE(ctx->GetInputDesc(1), nullptr);
  EXPECT_EQ(ctx->GetTensor(1), nullptr);

  op.DropAttrs();
  // Fetched again, since the checks have to read the context laid out after the switch.
  ctx = op.Context();
  EXPECT_NE(ctx->GetComputeNodeInfo(), nullptr);
  EXPECT_EQ(ctx->GetComputeNodeInfo()->GetAttrs(), nullptr);

  // Two slots left: no stream in the last one.
  op.LimitValueSlots(2).DropNodeInfo();
  ctx = op.Context();
  EXPECT_EQ(ctx->GetComputeNodeInfo(), nullptr);
  EXPECT_EQ(ctx->GetInputDesc(0), nullptr);
  EXPECT_EQ(ctx->GetValueNum(), 2u);
  EXPECT_EQ(ctx->GetStream(), nullptr);
  EXPECT_EQ(ctx->GetValue(2), nullptr);

  GraphOp none("Test");
  EXPECT_EQ(none.Context()->GetStream(), nullptr);
}

TEST_F(GraphSimTest, ShapesReadZeroPastTheirCount) {
  gxrt::Shape shape{4, 5};
  EXPECT_EQ(shape.GetDimNum(), 2u);
  EXPECT_EQ(shape.GetDim(1), 5);
  EXPECT_EQ(shape.GetDim(2), 0);
  shape.SetDim(2, 9);  // past the count: ignored
  // Raising the count to 3 brings index 2 into range; it reads 0, which proves the 9 was not
  // stored.
  shape.SetDimNum(3);
  EXPECT_EQ(shape.GetDim(2), 0);
  // Three dimensions exist already, so value i lands at index 3 + i and index 24 holds 21. Appends
  // beyond kMaxDimNum are dropped.
  for (int i = 0; i < 30; ++i) shape.AppendDim(i);
  EXPECT_EQ(shape.GetDimNum(), gxrt::Shape::kMaxDimNum);
  EXPECT_EQ(shape.GetDim(24), 21);
  // A count above the maximum is clamped.
  shape.SetDimNum(100);
  EXPECT_EQ(shape.GetDimNum(), gxrt::Shape::kMaxDimNum);

  gx::GxShape static_shape({1, 2});
  EXPECT_EQ(static_shape.GetDim(1), 2);
  EXPECT_EQ(static_shape.GetDim(2), 0);
  gx::OpDesc op("n", "Resize");
  op.AddInputDesc(gx::GxTensorDesc(gx::GxShape({1, 3}), gx::FORMAT_NCHW));
  EXPECT_EQ(op.GetAllInputsSize(), 1u);
  // No origin shape was set, yet it reads like the shape given to the constructor.
  EXPECT_EQ(op.GetInputDesc(0).GetOriginShape().GetDim(1), 3);
  // An index past the inputs gives a default description, FORMAT_ND and not the NCHW of input 0.
  EXPECT_EQ(op.GetInputDesc(1).GetFormat(), gx::FORMAT_ND);
  EXPECT_EQ(op.GetOutputDesc(0).GetShape().GetDimNum(), 0u);
}

}  // namespace
