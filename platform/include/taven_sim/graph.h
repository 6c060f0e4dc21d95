// Control API of the simulated machine: graph operators as the graph engine
// would hand them to the media library.
//
// A GraphOp describes one operator (type, input and output tensors,
// attributes by index, the runtime stream) and owns everything it describes;
// Context() lays it out as the run-time context `gxrt::OvraContext`. Switches
// take parts away to exercise the library's refusals: the compute-node
// information, the attribute list, a tensor's description or its value slot,
// a tensor's data address.
//
// Not thread-safe: one test builds and reads one GraphOp. The libraries under
// test never include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gx/graph_types.h"
#include "gxrt/ovra_context.h"

namespace taven_sim {

// How a tensor's data address is reached.
enum class TensorAddress {
  kPlain,          // stored address = the host data
  kNull,           // stored address null
  kCallback,       // behind an address manager that answers the host data
  kCallbackFails,  // behind an address manager that answers a non-zero status
  kCallbackNull,   // behind an address manager that answers 0 and a null address
};

// One input or output tensor of a GraphOp.
class GraphTensor {
 public:
  GraphTensor(gx::Format format, gx::DataType dataType, std::vector<int64_t> storage)
      : format_(format), dataType_(dataType), storage_(storage), origin_(std::move(storage)) {}

  // The origin shape (by default equal to the storage shape).
  GraphTensor& Origin(std::vector<int64_t> dims) {
    origin_ = std::move(dims);
    return *this;
  }
  // Host data; the data size follows unless Size() sets another.
  GraphTensor& Host(std::vector<uint8_t> bytes) {
    host_ = std::move(bytes);
    size_ = host_.size();
    return *this;
  }
  template <typename T>
  GraphTensor& Values(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return Host(std::move(bytes));
  }
  GraphTensor& Size(size_t bytes) {
    size_ = bytes;
    return *this;
  }
  // `status` is what a failing address manager answers.
  GraphTensor& Address(TensorAddress mode, uint32_t status = 1) {
    address_ = mode;
    failStatus_ = status;
    return *this;
  }
  // The compute-node information describes no such tensor.
  GraphTensor& DropDesc() {
    hasDesc_ = false;
    return *this;
  }
  // The tensor's value slot is empty.
  GraphTensor& DropValue() {
    hasValue_ = false;
    return *this;
  }

  const std::vector<uint8_t>& host() const { return host_; }

 private:
  friend class GraphOp;
  gx::Format format_;
  gx::DataType dataType_;
  std::vector<int64_t> storage_;
  std::vector<int64_t> origin_;
  std::vector<uint8_t> host_;
  size_t size_ = 0;
  TensorAddress address_ = TensorAddress::kPlain;
  uint32_t failStatus_ = 1;
  bool hasDesc_ = true;
  bool hasValue_ = true;
};

// One operator.
class GraphOp {
 public:
  explicit GraphOp(std::string type = "");
  ~GraphOp();
  GraphOp(const GraphOp&) = delete;
  GraphOp& operator=(const GraphOp&) = delete;

  // Tensors, in order; the references stay valid for the GraphOp's life.
  GraphTensor& AddInput(gx::Format format, gx::DataType dataType, std::vector<int64_t> storage);
  GraphTensor& AddOutput(gx::Format format, gx::DataType dataType, std::vector<int64_t> storage);
  GraphTensor& Input(size_t i) { return inputs_.at(i); }
  GraphTensor& Output(size_t i) { return outputs_.at(i); }

  // Attributes by index; indices left unset below the highest are missing.
  GraphOp& IntAttr(size_t index, int64_t value);
  GraphOp& FloatAttr(size_t index, float value);
  GraphOp& BoolAttr(size_t index, bool value);
  GraphOp& StringAttr(size_t index, std::string value);
  GraphOp& ListIntAttr(size_t index, std::vector<int64_t> values);
  GraphOp& ListFloatAttr(size_t index, std::vector<float> values);
  // An inner list given as nullopt is missing.
  GraphOp& ListListIntAttr(size_t index, std::vector<std::optional<std::vector<int64_t>>> lists);

  // The runtime stream, held by a last value slot after the tensors'.
  GraphOp& Stream(void* stream);

  // Switches.
  GraphOp& DropNodeInfo();
  GraphOp& DropAttrs();
  // Only the first `count` value slots exist.
  GraphOp& LimitValueSlots(size_t count);

  // The context as the graph engine would hand it over. Each call lays the
  // operator out anew: what an earlier call returned is then invalid. Owned by
  // the GraphOp.
  gxrt::OvraContext* Context();

 private:
  struct Attr;
  struct Layout;
  GraphOp& Store(size_t index, std::shared_ptr<Attr> attr);
  std::string type_;
  std::deque<GraphTensor> inputs_;
  std::deque<GraphTensor> outputs_;
  std::map<size_t, std::shared_ptr<Attr>> attrs_;
  bool hasStream_ = false;
  void* stream_ = nullptr;
  bool hasNodeInfo_ = true;
  bool hasAttrs_ = true;
  std::optional<size_t> slotLimit_;
  std::unique_ptr<Layout> layout_;
};

}  // namespace taven_sim
