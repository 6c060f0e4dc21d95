// Loading the scheduler library registers both dump schemas in the
// generated pool: the records are reachable by name through the factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::MessageFactory;

TEST(DumpLoadTest, LoadingTheLibraryRegistersTheSchemas) {
  EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName("dump_data.proto"), nullptr);
  void* handle = dlopen(TCORE_SCHEDULER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* file : {"dump_data.proto", "op_mapping_info.proto"}) {
    EXPECT_NE(DescriptorPool::generated_pool()->FindFileByName(file), nullptr) << file;
  }
  const auto* type = DescriptorPool::generated_pool()->FindMessageTypeByName("tcore.dump.OpMappingInfo");
  ASSERT_NE(type, nullptr);
  std::unique_ptr<google::protobuf::Message> info(MessageFactory::generated_factory()->GetPrototype(type)->New());
  ASSERT_TRUE(info->ParseFromString(std::string("\x18\x00", 2)));
  const auto* reflection = info->GetReflection();
  EXPECT_TRUE(reflection->HasOneof(*info, type->FindOneofByName("model_id_param")));
  EXPECT_EQ(info->SerializeAsString(), std::string("\x18\x00", 2));
  const auto* dump = DescriptorPool::generated_pool()->FindMessageTypeByName("toolkit.dumpdata.DumpData");
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->field_count(), 8);
  // The library stays loaded (its descriptors live in the pool).
  dlclose(handle);
}

}  // namespace
