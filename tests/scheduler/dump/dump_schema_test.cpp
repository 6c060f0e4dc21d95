// The dump record schemas on the wire: bytes of small records, the
// descriptors as registered, open enums, UTF-8 checks and oneof presence.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "dump_data.pb.h"
#include "linear_cost.h"
#include "op_mapping_info.pb.h"

namespace {

namespace dd = toolkit::dumpdata;
namespace om = tcore::dump;
using google::protobuf::Message;

// Pins the wire form of the dump records by comparing serialised messages with hand-written bytes,
// and parses such bytes back. Bytes builds the input and the expected strings from numbers, and
// Hex turns both sides of a comparison into text so that a mismatch can be read. In these byte
// lists a tag is the field number times eight plus the wire type, 0 for a varint and 2 for a
// length-delimited value; 0x1a is therefore field 3 with a length after it. The last test measures
// how the cost of parsing grows, using generated input.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The loop variable is an unsigned char so that a byte of 0x80 or more stays positive and c >> 4
// remains an index from 0 to 15. The bytes 0x0a 0x03 become "0a 03", with no space at either end.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// serialise is a function rather than a finished string, so each message is built inside the
// checking loop, where what names the failing case.
struct WireCase {
  const char* what;
  std::function<std::string()> serialise;
  std::string expected;
};

TEST(DumpSchemaTest, RecordsSerialiseToTheseBytes) {
  const std::vector<WireCase> cases = {
      {"empty DumpData", [] { return dd::DumpData().SerializeAsString(); }, ""},
      {"OpOutput with an empty shape set",
       [] {
         dd::OpOutput out;
         // Calling mutable_shape is enough to mark the sub-message as present, so it goes out as a
         // tag and a length of zero; the case after this one shows that an untouched shape writes
         // nothing.
         out.mutable_shape();
         return out.SerializeAsString();
       },
       Bytes({0x1a, 0x00})},
      {"OpOutput without shape", [] { return dd::OpOutput().SerializeAsString(); }, ""},
      {"Shape 1 2 3 packed",
       [] {
         dd::Shape shape;
         for (int d : {1, 2, 3}) shape.add_dim(d);
         return shape.SerializeAsString();
       },
       Bytes({0x0a, 0x03, 0x01, 0x02, 0x03})},
      {"sub_format -1 takes ten bytes",
       [] {
         dd::OpOutput out;
         // A negative int32 is sign-extended to 64 bits before it is written as a varint.
         // Sixty-four bits in groups of seven need ten bytes: nine of 0xff and a last 0x01.
         out.set_sub_format(-1);
         return out.SerializeAsString();
       },
       Bytes({0x40, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"OpMappingInfo empty", [] { return om::OpMappingInfo().SerializeAsString(); }, ""},
      {"model_id 0 set",
       [] {
         om::OpMappingInfo info;
         // A plain proto3 number equal to zero is left out, but a oneof member is written whenever
         // it is set, so id 0 stays distinct from no id.
         info.set_model_id(0);
         return info.SerializeAsString();
       },
       Bytes({0x18, 0x00})},
      {"model_name empty set",
       [] {
         om::OpMappingInfo info;
         info.set_model_name("");
         return info.SerializeAsString();
       },
       Bytes({0x12, 0x00})},
      {"end_graph false", [] { return om::Task().SerializeAsString(); }, ""},
      {"end_graph true",
       [] {
         om::Task task;
         task.set_end_graph(true);
         return task.SerializeAsString();
       },
       Bytes({0x28, 0x01})},
      {"original_output_index -1",
       [] {
         om::Output out;
         out.set_original_output_index(-1);
         return out.SerializeAsString();
       },
       Bytes({0x30, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const WireCase& c : cases) {
    EXPECT_EQ(Hex(c.serialise()), Hex(c.expected)) << c.what;
  }
}

TEST(DumpSchemaTest, ZeroBytesParseIntoEmptyRecords) {
  dd::DumpData data;
  // The name is set beforehand to show that parsing clears the record first, even when the input
  // has no bytes.
  data.set_op_name("op");
  ASSERT_TRUE(data.ParseFromString(""));
  EXPECT_EQ(data.ByteSizeLong(), 0u);
  EXPECT_EQ(data.op_name(), "");
  om::OpMappingInfo info;
  ASSERT_TRUE(info.ParseFromString(""));
  EXPECT_EQ(info.model_id_param_case(), om::OpMappingInfo::MODEL_ID_PARAM_NOT_SET);
}

TEST(DumpSchemaTest, UnpackedDimsParseAsPacked) {
  dd::Shape unpacked;
  ASSERT_TRUE(unpacked.ParseFromString(Bytes({0x08, 0x01, 0x08, 0x02, 0x08, 0x03})));
  dd::Shape packed;
  ASSERT_TRUE(packed.ParseFromString(Bytes({0x0a, 0x03, 0x01, 0x02, 0x03})));
  ASSERT_EQ(unpacked.dim_size(), 3);
  EXPECT_EQ(unpacked.SerializeAsString(), packed.SerializeAsString());
  om::Shape mixed;
  // Both encodings of one field in a single record: 08 01 gives one element, then 0a 02 announces
  // two packed bytes, 02 and 03. The elements join in wire order and are written back as one
  // packed list.
  ASSERT_TRUE(mixed.ParseFromString(Bytes({0x08, 0x01, 0x0a, 0x02, 0x02, 0x03})));
  EXPECT_EQ(Hex(mixed.SerializeAsString()), "0a 03 01 02 03");
}

TEST(DumpSchemaTest, OpenEnumsKeepUndeclaredNumbers) {
  for (int format : {47, 100, 254}) {
    std::string wire = Bytes({0x10});
    // Encodes the number as a varint, low seven bits first, with the top bit set while more
    // follow. 47 is the single byte 2f; 254 gives fe, then 254 >> 7 leaves 1 and the loop ends
    // with 01.
    for (unsigned v = static_cast<unsigned>(format); ; v >>= 7) {
      wire.push_back(static_cast<char>(v < 0x80 ? v : (v & 0x7f) | 0x80));
      if (v < 0x80) break;
    }
    dd::OpOutput out;
    ASSERT_TRUE(out.ParseFromString(wire));
    EXPECT_EQ(static_cast<int>(out.format()), format);
    EXPECT_EQ(Hex(out.SerializeAsString()), Hex(wire));
  }
  EXPECT_EQ(dd::FORMAT_MAX, 255);
  EXPECT_EQ(dd::FORMAT_C1HWNCoC0, 25);
  EXPECT_TRUE(dd::OutputFormat_IsValid(255));
  // IsValid only tells whether a number is declared. It does not decide what a parse accepts, as
  // 47 went through the loop above unchanged.
  EXPECT_FALSE(dd::OutputFormat_IsValid(47));
  om::Task task;
  ASSERT_TRUE(task.ParseFromString(Bytes({0x40, 0x07})));
  EXPECT_EQ(static_cast<int>(task.tasktype()), 7);
  EXPECT_EQ(Hex(task.SerializeAsString()), "40 07");
}

// The byte 0xff cannot occur in UTF-8. The same three inner bytes, 12 01 ff, fail in a string
// field and pass in a bytes field, so the declared type makes the difference.
TEST(DumpSchemaTest, InvalidUtf8FailsTheParse) {
  // Field 7 (attr) holding an OpAttr whose value is the byte 0xff.
  EXPECT_FALSE(dd::DumpData().ParseFromString(Bytes({0x3a, 0x03, 0x12, 0x01, 0xff})));
  // Field 3 (op) of a Task holding an Op whose op_type is the byte 0xff.
  EXPECT_FALSE(om::Task().ParseFromString(Bytes({0x1a, 0x03, 0x12, 0x01, 0xff})));
  // Bytes fields are not checked.
  EXPECT_TRUE(dd::OpBuffer().ParseFromString(Bytes({0x12, 0x01, 0xff})));
}

TEST(DumpSchemaTest, OneofsKeepTheirPresence) {
  om::OpMappingInfo info;
  ASSERT_TRUE(info.ParseFromString(Bytes({0x18, 0x00})));
  EXPECT_EQ(info.model_id_param_case(), om::OpMappingInfo::kModelId);
  EXPECT_EQ(info.model_name_param_case(), om::OpMappingInfo::MODEL_NAME_PARAM_NOT_SET);
  info.set_model_name("net");
  EXPECT_TRUE(info.has_model_id());
  EXPECT_EQ(info.model_name(), "net");
  // The name comes out first although the id was parsed first and the name set later: fields are
  // written by number, 2 before 3. The two belong to different oneofs, so setting one leaves the
  // other alone.
  EXPECT_EQ(Hex(info.SerializeAsString()), "12 03 6e 65 74 18 00");
  info.clear_model_id_param();
  EXPECT_FALSE(info.has_model_id());
  EXPECT_TRUE(info.has_model_name());
}

TEST(DumpSchemaTest, FilesRegisterUnderTheirNamesWithTheseSizes) {
  struct FileCase {
    const char* file;
    const char* package;
    // Size of the serialised descriptor. Adding a field to the schema changes it, so this number
    // has to be updated together with the schema.
    size_t bytes;
    const char* top;
  };
  const FileCase cases[] = {
      {"dump_data.proto", "toolkit.dumpdata", 3055, "toolkit.dumpdata.DumpData"},
      {"op_mapping_info.proto", "tcore.dump", 2145, "tcore.dump.OpMappingInfo"},
  };
  for (const FileCase& c : cases) {
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(c.file);
    ASSERT_NE(file, nullptr) << c.file;
    EXPECT_EQ(file->package(), c.package);
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    EXPECT_EQ(proto.SerializeAsString().size(), c.bytes) << c.file;
    EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(c.top), nullptr);
  }
  const auto* info = om::OpMappingInfo::descriptor();
  ASSERT_EQ(info->oneof_decl_count(), 5);
  EXPECT_EQ(info->oneof_decl(0)->name(), "model_name_param");
  EXPECT_EQ(info->oneof_decl(4)->name(), "loop_cond");
  EXPECT_EQ(dd::OutputFormat_descriptor()->value_count(), 48);
  EXPECT_EQ(dd::OutputDataType_descriptor()->value_count(), 26);
}

TEST(DumpSchemaTest, MergeAppendsListsAndCopiesSetOneofs) {
  om::OpMappingInfo a;
  a.set_dump_path("/a");
  a.add_task()->set_task_id(1);
  om::OpMappingInfo b;
  // Zero is chosen on purpose: a merge skips plain fields at their default, such as the empty
  // dump_path of b, but copies a oneof member that is set.
  b.set_model_id(0);
  b.add_task()->set_task_id(2);
  a.MergeFrom(b);
  EXPECT_EQ(a.dump_path(), "/a");
  EXPECT_TRUE(a.has_model_id());
  ASSERT_EQ(a.task_size(), 2);
  EXPECT_EQ(a.task(1).task_id(), 2u);
}

// Outside input: records of a few megabytes made of their smallest repeated
// unit (an empty list entry, an unpacked dimension, an unknown field) parse
// and serialise again in time proportional to their size.
TEST(DumpSchemaTest, RecordsOfManySmallFieldsParseInLinearTime) {
  const size_t bytes = ovra_test::kLinearCostBytes;
  // A list entry becomes a record of its own (a hundred bytes or more): one
  // megabyte of them is half a million records.
  const size_t listBytes = bytes / 4;
  // Stops before the total would be passed, so the output never ends in half a unit, which would
  // make the parse fail.
  const auto repeated = [](const std::string& unit, size_t total) {
    std::string out;
    out.reserve(total);
    while (out.size() + unit.size() <= total) out += unit;
    return out;
  };
  // Tag, length as a varint, body.
  const auto delimited = [](int tag, const std::string& body) {
    std::string out(1, static_cast<char>(tag));
    for (size_t n = body.size();; n >>= 7) {
      out.push_back(static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
      if (n < 0x80) break;
    }
    return out + body;
  };
  const struct {
    const char* what;
    std::function<bool(const std::string&)> roundTrip;
    std::string wire;
  } cases[] = {
      {"empty outputs",
       [](const std::string& w) {
         dd::DumpData r;
         // The size check shows that the entries were read as outputs; entries kept as unknown
         // fields could pass the byte comparison too.
         return r.ParseFromString(w) && r.output_size() > 0 && r.SerializeAsString() == w;
       },
       repeated(Bytes({0x1a, 0x00}), listBytes)},
      // One output whose shape holds unpacked dimensions of one byte.
      {"dimensions of one shape",
       [](const std::string& w) {
         dd::DumpData r;
         // The bytes are not compared here, because the unpacked dimensions would be written back
         // packed.
         return r.ParseFromString(w) && r.output(0).shape().dim_size() > 0;
       },
       delimited(0x1a, delimited(0x1a, repeated(Bytes({0x08, 0x00}), bytes)))},
      {"empty tasks",
       [](const std::string& w) {
         om::OpMappingInfo r;
         return r.ParseFromString(w) && r.task_size() > 0 && r.SerializeAsString() == w;
       },
       repeated(Bytes({0x42, 0x00}), listBytes)},
      {"unknown fields",
       [](const std::string& w) {
         dd::DumpData r;
         // Tag 0x78 is field 15 as a varint. Unknown fields are kept by the parse and written
         // back, so the bytes must match exactly.
         return r.ParseFromString(w) && r.SerializeAsString() == w;
       },
       repeated(Bytes({0x78, 0x00}), bytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_TRUE(c.roundTrip(c.wire)); });
  }
}

}  // namespace
