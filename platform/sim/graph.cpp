// Graph operators of the simulated machine: lays a GraphOp out as the graph
// engine's run-time context.
#include "taven_sim/graph.h"

#include "taven_sim/internal.h"

namespace taven_sim {

namespace {

// What an address manager answers for one tensor.
struct ManagedAddress {
  // Zero lets the address through; another value is handed back to the caller as the manager's
  // result, and the answer is not read.
  uint32_t status;
  void* answer;
};

// Context() installs this as a tensor's manager, with a ManagedAddress as the stored pointer
// instead of the data. The operation is recorded before any check, so refused calls show up in the
// recording as well. Null pointers and operations other than the address query return 1.
uint32_t ManageAddress(const void* stored, uint32_t operation, void** address) {
  internal::RecordArgs("TensorAddressManager", {static_cast<int64_t>(operation)});
  const ManagedAddress* managed = static_cast<const ManagedAddress*>(stored);
  if (managed == nullptr || address == nullptr || operation != gxrt::kTensorOperationGetAddress) return 1;
  // Returns before the write below, so a failing manager leaves the caller's address untouched.
  if (managed->status != 0) return managed->status;
  *address = managed->answer;
  return 0;
}

gxrt::Shape ShapeOf(const std::vector<int64_t>& dims) {
  gxrt::Shape shape;
  for (int64_t d : dims) shape.AppendDim(d);
  return shape;
}

}  // namespace

// One attribute and its payload, laid out once when it is set.
struct GraphOp::Attr {
  // The payload of most kinds points into the Attr object itself, so an Attr must not be copied or
  // moved once its payload is set; it is shared by pointer instead.
  int64_t intValue = 0;
  float floatValue = 0.0f;
  uint8_t boolValue = 0;
  std::string text;
  std::vector<int64_t> ints;
  std::vector<float> floats;
  // A deque, because appending to it keeps references to earlier elements valid; innerPointers
  // holds addresses of innerLists elements while the lists are still being added.
  std::deque<std::vector<int64_t>> innerValues;
  std::deque<gxrt::ContinuousVector<int64_t>> innerLists;
  std::vector<const gxrt::ContinuousVector<int64_t>*> innerPointers;
  std::unique_ptr<gxrt::ContinuousVector<int64_t>> intList;
  std::unique_ptr<gxrt::ContinuousVector<float>> floatList;
  std::unique_ptr<gxrt::ContinuousVectorVector> listList;
  const void* payload = nullptr;
};

// Everything a context points to.
struct GraphOp::Layout {
  // Indexed by attribute index, with null where no attribute was set.
  std::vector<const void*> attrPayloads;
  std::unique_ptr<gxrt::RuntimeAttrs> attrs;
  // Deques here and below for the same reason as in Attr: descPointers, stored addresses and
  // values keep pointers to elements while later tensors are appended.
  std::deque<gxrt::TensorDesc> descs;
  std::vector<const gxrt::TensorDesc*> descPointers;
  std::unique_ptr<gxrt::ComputeNodeInfo> node;
  std::deque<ManagedAddress> managed;
  std::deque<gxrt::Tensor> tensors;
  std::vector<gxrt::Value> values;
  std::unique_ptr<gxrt::OvraContext> context;
};

GraphOp::GraphOp(std::string type) : type_(std::move(type)) {}
GraphOp::~GraphOp() = default;

GraphTensor& GraphOp::AddInput(gx::Format format, gx::DataType dataType, std::vector<int64_t> storage) {
  return inputs_.emplace_back(format, dataType, std::move(storage));
}

GraphTensor& GraphOp::AddOutput(gx::Format format, gx::DataType dataType, std::vector<int64_t> storage) {
  return outputs_.emplace_back(format, dataType, std::move(storage));
}

// Setting an index a second time replaces the earlier attribute.
GraphOp& GraphOp::Store(size_t index, std::shared_ptr<Attr> attr) {
  attrs_[index] = std::move(attr);
  return *this;
}

GraphOp& GraphOp::IntAttr(size_t index, int64_t value) {
  auto attr = std::make_shared<Attr>();
  attr->intValue = value;
  attr->payload = &attr->intValue;
  return Store(index, attr);
}

GraphOp& GraphOp::FloatAttr(size_t index, float value) {
  auto attr = std::make_shared<Attr>();
  attr->floatValue = value;
  attr->payload = &attr->floatValue;
  return Store(index, attr);
}

GraphOp& GraphOp::BoolAttr(size_t index, bool value) {
  auto attr = std::make_shared<Attr>();
  attr->boolValue = value ? 1 : 0;
  attr->payload = &attr->boolValue;
  return Store(index, attr);
}

GraphOp& GraphOp::StringAttr(size_t index, std::string value) {
  auto attr = std::make_shared<Attr>();
  attr->text = std::move(value);
  // Taken after the move into attr->text: a short string may keep its characters inside the
  // object, so a pointer taken earlier could dangle.
  attr->payload = attr->text.c_str();
  return Store(index, attr);
}

GraphOp& GraphOp::ListIntAttr(size_t index, std::vector<int64_t> values) {
  auto attr = std::make_shared<Attr>();
  attr->ints = std::move(values);
  // Built from the vector the Attr owns, so the data pointer lives as long as the attribute.
  attr->intList = std::make_unique<gxrt::ContinuousVector<int64_t>>(attr->ints.data(), attr->ints.size());
  attr->payload = attr->intList.get();
  return Store(index, attr);
}

GraphOp& GraphOp::ListFloatAttr(size_t index, std::vector<float> values) {
  auto attr = std::make_shared<Attr>();
  attr->floats = std::move(values);
  attr->floatList = std::make_unique<gxrt::ContinuousVector<float>>(attr->floats.data(), attr->floats.size());
  attr->payload = attr->floatList.get();
  return Store(index, attr);
}

// The lists {1, 2}, nullopt, {3} give three innerPointers (list, null, list) but only two
// innerLists.
GraphOp& GraphOp::ListListIntAttr(size_t index, std::vector<std::optional<std::vector<int64_t>>> lists) {
  auto attr = std::make_shared<Attr>();
  for (const auto& list : lists) {
    // A missing list keeps its position as a null pointer, which differs from an empty list: that
    // one gets a vector of size 0.
    if (!list) {
      attr->innerPointers.push_back(nullptr);
      continue;
    }
    const std::vector<int64_t>& values = attr->innerValues.emplace_back(*list);
    attr->innerPointers.push_back(&attr->innerLists.emplace_back(values.data(), values.size()));
  }
  // Built only after the loop, since innerPointers may reallocate while it grows.
  attr->listList =
      std::make_unique<gxrt::ContinuousVectorVector>(attr->innerPointers.data(), attr->innerPointers.size());
  attr->payload = attr->listList.get();
  return Store(index, attr);
}

GraphOp& GraphOp::Stream(void* stream) {
  // A separate flag, so that a null stream can be set and still takes a value slot.
  hasStream_ = true;
  stream_ = stream;
  return *this;
}

GraphOp& GraphOp::DropNodeInfo() {
  hasNodeInfo_ = false;
  return *this;
}

GraphOp& GraphOp::DropAttrs() {
  // Only the pointer in the node info becomes null, so this shows nothing once DropNodeInfo has
  // removed the node.
  hasAttrs_ = false;
  return *this;
}

GraphOp& GraphOp::LimitValueSlots(size_t count) {
  slotLimit_ = count;
  return *this;
}

// Each call lays out a new context from the current settings. The result belongs to layout_ and is
// replaced by the next call, and it points into the attributes and the tensors' host memory, which
// must stay unchanged while it is used.
gxrt::OvraContext* GraphOp::Context() {
  auto layout = std::make_unique<Layout>();

  if (!attrs_.empty()) {
    // Sized by the highest index plus one: attributes 0 and 3 give four entries, with 1 and 2
    // null.
    layout->attrPayloads.assign(attrs_.rbegin()->first + 1, nullptr);
    for (const auto& [index, attr] : attrs_) layout->attrPayloads[index] = attr->payload;
  }
  layout->attrs = std::make_unique<gxrt::RuntimeAttrs>(layout->attrPayloads.data(), layout->attrPayloads.size());

  // Adds exactly one descriptor pointer and one value per tensor, null or empty if the tensor
  // lacks it, so that positions stay aligned with the tensor order.
  auto lay = [&](GraphTensor& t) {
    const gxrt::TensorDesc* desc = t.hasDesc_ ? &layout->descs.emplace_back(t.dataType_, t.format_) : nullptr;
    layout->descPointers.push_back(desc);

    const void* stored = nullptr;
    gxrt::TensorAddressManager manager = nullptr;
    void* data = t.host_.empty() ? nullptr : t.host_.data();
    switch (t.address_) {
      case TensorAddress::kPlain:
        stored = data;
        break;
      case TensorAddress::kNull:
        break;
      case TensorAddress::kCallback:
      case TensorAddress::kCallbackFails:
      case TensorAddress::kCallbackNull: {
        const bool fails = t.address_ == TensorAddress::kCallbackFails;
        const bool answersNull = t.address_ == TensorAddress::kCallbackNull;
        // The stored pointer is the manager's record here, not data; ManageAddress turns it into
        // the data address, a null answer or the failure status.
        stored = &layout->managed.emplace_back(ManagedAddress{fails ? t.failStatus_ : 0, answersNull ? nullptr : data});
        manager = ManageAddress;
        break;
      }
    }
    const gxrt::Tensor& tensor = layout->tensors.emplace_back(
        gxrt::StorageShape(ShapeOf(t.origin_), ShapeOf(t.storage_)), t.dataType_, stored, t.size_, manager);
    layout->values.push_back(t.hasValue_ ? gxrt::Value::OfTensor(&tensor) : gxrt::Value());
  };
  // The value order is inputs, outputs, then the stream; the node's input and output counts rely
  // on it.
  for (GraphTensor& t : inputs_) lay(t);
  for (GraphTensor& t : outputs_) lay(t);
  if (hasStream_) layout->values.push_back(gxrt::Value::OfStream(stream_));
  // Cuts from the end and never pads: two inputs, one output and a stream make four values, and a
  // limit of 3 drops the stream.
  if (slotLimit_ && *slotLimit_ < layout->values.size()) layout->values.resize(*slotLimit_);

  if (hasNodeInfo_) {
    // The counts are those of the tensors added, even when the slot limit has left fewer values.
    layout->node =
        std::make_unique<gxrt::ComputeNodeInfo>(type_.c_str(), inputs_.size(), outputs_.size(),
                                                layout->descPointers.data(), hasAttrs_ ? layout->attrs.get() : nullptr);
  }
  layout->context =
      std::make_unique<gxrt::OvraContext>(layout->node.get(), layout->values.data(), layout->values.size());
  // Moving the owner leaves the Layout where it is, so the pointers between its parts stay valid.
  layout_ = std::move(layout);
  return layout_->context.get();
}

}  // namespace taven_sim
