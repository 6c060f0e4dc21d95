// Graph engine runtime: the run-time context of one operator, as the graph
// engine hands it to the media library for one call.
//
// A context (`OvraContext`) carries
//   - the operator's compute-node information, which may be absent: its type,
//     input and output counts, per tensor (inputs first, then outputs) the
//     element type and storage format, and its attribute list;
//   - value slots: slot i holds input tensor i, slot (inputs + j) output
//     tensor j, and the last slot the runtime stream; any slot may be empty;
//   - per tensor its storage shape (origin and storage dimensions), element
//     type, data size and host data address, the latter possibly behind an
//     address-manager callback.
// Everything is borrowed from the graph engine, which keeps it alive for the
// call; nothing here allocates or frees. Only the attribute list's two
// lookups are out of line (libgxrt); every other accessor is inline.
//
// Thread-safe for reading: nothing here changes after the graph engine built
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "gx/graph_types.h"

namespace gxrt {

// The dimensions of a tensor: a count and up to kMaxDimNum signed values.
class Shape {
 public:
  static constexpr size_t kMaxDimNum = 25;

  Shape() = default;
  // At most kMaxDimNum dimensions are kept.
  Shape(std::initializer_list<int64_t> dims) {
    for (int64_t d : dims) AppendDim(d);
  }

  size_t GetDimNum() const { return dimNum_; }
  // Dimension idx; 0 when idx is not below the dimension count.
  int64_t GetDim(size_t idx) const { return idx < dimNum_ ? dims_[idx] : 0; }

  // A count above kMaxDimNum is taken as kMaxDimNum; new dimensions read 0.
  void SetDimNum(size_t dimNum) {
    const size_t n = dimNum < kMaxDimNum ? dimNum : kMaxDimNum;
    for (size_t i = dimNum_; i < n; ++i) dims_[i] = 0;
    dimNum_ = n;
  }
  // Ignored when idx is not below the dimension count.
  void SetDim(size_t idx, int64_t value) {
    if (idx < dimNum_) dims_[idx] = value;
  }
  // Ignored when the shape already holds kMaxDimNum dimensions.
  void AppendDim(int64_t value) {
    if (dimNum_ < kMaxDimNum) dims_[dimNum_++] = value;
  }

 private:
  size_t dimNum_ = 0;
  int64_t dims_[kMaxDimNum] = {};
};

// The shape a tensor had in the graph (origin) and the shape it is stored in.
class StorageShape {
 public:
  StorageShape() = default;
  StorageShape(const Shape& origin, const Shape& storage) : origin_(origin), storage_(storage) {}

  const Shape& GetOriginShape() const { return origin_; }
  const Shape& GetStorageShape() const { return storage_; }
  Shape& MutableOriginShape() { return origin_; }
  Shape& MutableStorageShape() { return storage_; }

 private:
  Shape origin_;
  Shape storage_;
};

// Payload of a list attribute: an element count and the elements.
template <typename T>
class ContinuousVector {
 public:
  ContinuousVector(const T* data, size_t size) : data_(data), size_(size) {}
  size_t GetSize() const { return size_; }
  const T* GetData() const { return data_; }

 private:
  const T* data_;
  size_t size_;
};

// Payload of a list-of-lists attribute: the number of inner lists and the
// lists, any of which may be missing.
class ContinuousVectorVector {
 public:
  ContinuousVectorVector(const ContinuousVector<int64_t>* const* lists, size_t size) : lists_(lists), size_(size) {}
  size_t GetSize() const { return size_; }
  // Inner list idx; null when idx is not below the count or the list is missing.
  const ContinuousVector<int64_t>* Get(size_t idx) const { return idx < size_ ? lists_[idx] : nullptr; }

 private:
  const ContinuousVector<int64_t>* const* lists_;
  size_t size_;
};

// The attributes of an operator, by index. GetPointerByIndex answers the
// attribute's payload, or null when the operator has no attribute there:
//   Int                one int64_t
//   Float              one float
//   Bool               one byte (0 or 1)
//   String             a NUL-terminated text
//   ListInt            a ContinuousVector<int64_t>
//   ListFloat          a ContinuousVector<float>
//   ListListInt        a ContinuousVectorVector
class RuntimeAttrs {
 public:
  // `payloads` holds `count` payload pointers (null for a missing attribute).
  RuntimeAttrs(const void* const* payloads, size_t count) : payloads_(payloads), count_(count) {}

  size_t GetAttrNum() const;
  const void* GetPointerByIndex(size_t index) const;

 private:
  const void* const* payloads_;
  size_t count_;
};

// Element type and storage format of one tensor, as the compiled graph gave it.
class TensorDesc {
 public:
  TensorDesc(gx::DataType dataType, gx::Format storageFormat) : dataType_(dataType), storageFormat_(storageFormat) {}
  gx::DataType GetDataType() const { return dataType_; }
  gx::Format GetStorageFormat() const { return storageFormat_; }

 private:
  gx::DataType dataType_;
  gx::Format storageFormat_;
};

// What the compiled graph knows of the operator.
class ComputeNodeInfo {
 public:
  // `descs` holds inputs + outputs descriptions (null for a missing one);
  // `attrs` may be null.
  ComputeNodeInfo(const char* nodeType, size_t inputs, size_t outputs, const TensorDesc* const* descs,
                  const RuntimeAttrs* attrs)
      : nodeType_(nodeType), inputs_(inputs), outputs_(outputs), descs_(descs), attrs_(attrs) {}

  // Never null: an operator without a type answers "".
  const char* GetNodeType() const { return nodeType_ == nullptr ? "" : nodeType_; }
  size_t GetInputsNum() const { return inputs_; }
  size_t GetOutputsNum() const { return outputs_; }
  // Null when the index is not below the count or the description is missing.
  const TensorDesc* GetInputTdInfo(size_t idx) const { return idx < inputs_ ? descs_[idx] : nullptr; }
  const TensorDesc* GetOutputTdInfo(size_t idx) const { return idx < outputs_ ? descs_[inputs_ + idx] : nullptr; }
  // Null when the operator carries no attribute list.
  const RuntimeAttrs* GetAttrs() const { return attrs_; }

 private:
  const char* nodeType_;
  size_t inputs_;
  size_t outputs_;
  const TensorDesc* const* descs_;
  const RuntimeAttrs* attrs_;
};

// Answers the address of a tensor's data. Called with the tensor's stored
// address and an operation (kTensorOperationGetAddress); writes the address
// to *address and answers 0, or answers a non-zero status.
using TensorAddressManager = uint32_t (*)(const void* stored, uint32_t operation, void** address);
constexpr uint32_t kTensorOperationGetAddress = 0;

// One tensor of the operator at run time.
class Tensor {
 public:
  Tensor(const StorageShape& shape, gx::DataType dataType, const void* address, size_t size,
         TensorAddressManager manager = nullptr)
      : shape_(shape), dataType_(dataType), address_(address), size_(size), manager_(manager) {}

  const StorageShape& GetShape() const { return shape_; }
  const Shape& GetOriginShape() const { return shape_.GetOriginShape(); }
  const Shape& GetStorageShape() const { return shape_.GetStorageShape(); }
  gx::DataType GetDataType() const { return dataType_; }
  // Size of the data in bytes.
  size_t GetSize() const { return size_; }
  // The stored address: the host data itself, or, when the tensor has an
  // address manager, what the manager is to be asked about.
  const void* GetAddr() const { return address_; }
  // Null when the stored address is the data's own.
  TensorAddressManager GetAddrManager() const { return manager_; }

 private:
  StorageShape shape_;
  gx::DataType dataType_;
  const void* address_;
  size_t size_;
  TensorAddressManager manager_;
};

// One value slot of a context: empty, a tensor or the runtime stream.
class Value {
 public:
  Value() = default;
  static Value OfTensor(const Tensor* tensor) {
    Value v;
    v.tensor_ = tensor;
    return v;
  }
  static Value OfStream(void* stream) {
    Value v;
    v.stream_ = stream;
    return v;
  }

  const Tensor* GetTensor() const { return tensor_; }
  void* GetStream() const { return stream_; }

 private:
  const Tensor* tensor_ = nullptr;
  void* stream_ = nullptr;
};

// The run-time context of one operator.
class OvraContext {
 public:
  // `node` may be null; `values` holds `valueNum` slots.
  OvraContext(const ComputeNodeInfo* node, const Value* values, size_t valueNum)
      : node_(node), values_(values), valueNum_(valueNum) {}

  // Null when the context carries no compute-node information.
  const ComputeNodeInfo* GetComputeNodeInfo() const { return node_; }
  // The node's tensor descriptions; null without node information, past the
  // node's counts or when missing.
  const TensorDesc* GetInputDesc(size_t idx) const { return node_ == nullptr ? nullptr : node_->GetInputTdInfo(idx); }
  const TensorDesc* GetOutputDesc(size_t idx) const { return node_ == nullptr ? nullptr : node_->GetOutputTdInfo(idx); }

  size_t GetValueNum() const { return valueNum_; }
  // Null when the slot index is not below the slot count.
  const Value* GetValue(size_t slot) const { return slot < valueNum_ ? &values_[slot] : nullptr; }
  // The tensor in a slot; null past the slots or when the slot holds none.
  const Tensor* GetTensor(size_t slot) const {
    const Value* v = GetValue(slot);
    return v == nullptr ? nullptr : v->GetTensor();
  }
  // The storage shape of the tensor in a slot; null as for GetTensor.
  const StorageShape* GetStorageShape(size_t slot) const {
    const Tensor* t = GetTensor(slot);
    return t == nullptr ? nullptr : &t->GetShape();
  }
  // The runtime stream, held by the last slot; null without slots or when the
  // last slot holds no stream.
  void* GetStream() const { return valueNum_ == 0 ? nullptr : values_[valueNum_ - 1].GetStream(); }

 private:
  const ComputeNodeInfo* node_;
  const Value* values_;
  size_t valueNum_;
};

}  // namespace gxrt
