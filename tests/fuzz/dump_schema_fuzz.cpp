// Fuzz target of the dump record schemas: the input parsed as a DumpData and
// as an OpMappingInfo; a record that parses serialises and parses again into
// an equal record. A failed parse is an answer, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/util/message_differencer.h>

#include "dump_data.pb.h"
#include "op_mapping_info.pb.h"

namespace {

template <typename Record>
void RoundTrip(const uint8_t* data, size_t size) {
  Record first;
  if (!first.ParseFromArray(data, static_cast<int>(size))) return;
  const std::string bytes = first.SerializeAsString();
  Record second;
  if (!second.ParseFromString(bytes) || second.SerializeAsString() != bytes) std::abort();
  // Equal as records too, unknown fields included.
  if (!google::protobuf::util::MessageDifferencer::Equals(first, second)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<toolkit::dumpdata::DumpData>(data, size);
  RoundTrip<tcore::dump::OpMappingInfo>(data, size);
  return 0;
}
