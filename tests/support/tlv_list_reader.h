// The one reader of TLV list bytes for tests: the list header (kind, batch
// and node counts) and the elements of every node, from the bytes a list
// build wrote or the simulated command-list driver kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_fixture.h"
#include "taven/ovra_dev_nodes.h"

namespace ovra_test {

// The header and nodes of a TLV list.
struct ListView {
  uint16_t kind = 0;
  uint16_t batches = 0;
  uint16_t nodes = 0;
  std::vector<uint16_t> batchNodes;  // batches 1 .. `batches`
  struct Element {
    uint16_t type;
    uint16_t len;
    size_t offset;  // of the value
  };
  std::vector<std::vector<Element>> nodeElements;  // each up to its end flag

  // The first element of `type` in node `node`; null when it has none.
  const Element* Find(size_t node, uint16_t type) const {
    if (node >= nodeElements.size()) return nullptr;
    for (const Element& element : nodeElements[node]) {
      if (element.type == type) return &element;
    }
    return nullptr;
  }
};

// Reads the list of `size` bytes (the size a build returns: written + 1).
inline ListView ReadList(const void* buf, uint32_t size) {
  ListView view;
  const size_t header = OVRA_TLV_ELEMENT_HEAD + OVRA_TLV_VERSION_LEN + OVRA_TLV_ELEMENT_HEAD;
  view.kind = ReadAt<uint16_t>(buf, header + OVRA_TLV_HEADER_KIND);
  view.batches = ReadAt<uint16_t>(buf, header + OVRA_TLV_HEADER_BATCHES);
  view.nodes = ReadAt<uint16_t>(buf, header + OVRA_TLV_HEADER_NODES);
  for (uint16_t b = 1; b <= view.batches && b <= OVRA_TLV_MAX_BATCHES; ++b) {
    view.batchNodes.push_back(ReadAt<uint16_t>(buf, header + OVRA_TLV_HEADER_NODES + 2 * b));
  }
  size_t off = OVRA_TLV_LIST_HEAD_BYTES;
  std::vector<ListView::Element> node;
  while (size > 0 && off + OVRA_TLV_ELEMENT_HEAD <= size - 1) {
    ListView::Element element{ReadAt<uint16_t>(buf, off), ReadAt<uint16_t>(buf, off + 2),
                              off + OVRA_TLV_ELEMENT_HEAD};
    node.push_back(element);
    off += OVRA_TLV_ELEMENT_HEAD + element.len;
    if (element.type == OVRA_TLV_TYPE_NODE_END) {
      view.nodeElements.push_back(node);
      node.clear();
    }
  }
  return view;
}

// The list a command-list request kept (its bytes hold no extra byte).
inline ListView ReadList(const std::vector<uint8_t>& bytes) {
  return ReadList(bytes.data(), static_cast<uint32_t>(bytes.size() + 1));
}

}  // namespace ovra_test
