// Graph engine static operator description: the operator's type and the
// tensor descriptions (format, shape, origin shape) of its inputs and outputs,
// as a graph holds them before it runs. Header-only.
//
// Not thread-safe for writing; any number of threads may read a description
// that no one changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gx/graph_types.h"

namespace gx {

// The dimensions of a tensor.
class GxShape {
 public:
  GxShape() = default;
  explicit GxShape(std::vector<int64_t> dims) : dims_(std::move(dims)) {}

  size_t GetDimNum() const { return dims_.size(); }
  // Dimension idx; 0 when idx is not below the dimension count.
  int64_t GetDim(unsigned long idx) const { return idx < dims_.size() ? dims_[idx] : 0; }
  const std::vector<int64_t>& GetDims() const { return dims_; }

 private:
  std::vector<int64_t> dims_;
};

// One tensor of an operator. A default description is an empty ND tensor.
class GxTensorDesc {
 public:
  GxTensorDesc() = default;
  // The origin shape starts equal to the shape.
  GxTensorDesc(GxShape shape, Format format) : shape_(shape), originShape_(std::move(shape)), format_(format) {}

  Format GetFormat() const { return format_; }
  const GxShape& GetShape() const { return shape_; }
  const GxShape& GetOriginShape() const { return originShape_; }

  void SetFormat(Format format) { format_ = format; }
  void SetShape(GxShape shape) { shape_ = std::move(shape); }
  void SetOriginShape(GxShape shape) { originShape_ = std::move(shape); }

 private:
  GxShape shape_;
  GxShape originShape_;
  Format format_ = FORMAT_ND;
};

// An operator of a graph.
class OpDesc {
 public:
  OpDesc(std::string name, std::string type) : name_(std::move(name)), type_(std::move(type)) {}

  const std::string& GetName() const { return name_; }
  const std::string& GetType() const { return type_; }

  void AddInputDesc(GxTensorDesc desc) { inputs_.push_back(std::move(desc)); }
  void AddOutputDesc(GxTensorDesc desc) { outputs_.push_back(std::move(desc)); }

  // Tensor descriptions by value; a default description past the last one.
  GxTensorDesc GetInputDesc(uint32_t index) const { return index < inputs_.size() ? inputs_[index] : GxTensorDesc(); }
  GxTensorDesc GetOutputDesc(uint32_t index) const {
    return index < outputs_.size() ? outputs_[index] : GxTensorDesc();
  }
  size_t GetAllInputsSize() const { return inputs_.size(); }
  size_t GetOutputsSize() const { return outputs_.size(); }

 private:
  std::string name_;
  std::string type_;
  std::vector<GxTensorDesc> inputs_;
  std::vector<GxTensorDesc> outputs_;
};

}  // namespace gx
