// The zero-copy and input-copy kernels over buffers of the simulated driver:
// the walk over fused tensors, the addresses written into model slots, and
// the bounded copy of tensor data into model memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "tcore_exec_support.h"
#include "tcore_fixture.h"

namespace tcore_test {
namespace {

using TcoreSchedule::AddrMapInfo;
using TcoreSchedule::AddrMapInfoV2;
using TcoreSchedule::InputCopyAddrMapInfo;
using TcoreSchedule::RunContext;
using TcoreSchedule::RuntimeTensorDesc;
using TcoreSchedule::TcoreScheduleKernel;
using ::testing::Contains;
namespace esched = taven_sim::esched;

constexpr size_t kDesc = sizeof(RuntimeTensorDesc);

// A buffer of `total` bytes holding tensors of the given data sizes one
// after the other, each behind a descriptor of an 8-bit type with one
// dimension; data byte j of tensor t is t * 16 + j.
std::vector<uint8_t> Fused(size_t total, const std::vector<uint64_t>& sizes) {
  std::vector<uint8_t> bytes(total, 0xEE);
  size_t at = 0;
  for (size_t t = 0; t < sizes.size(); ++t) {
    RuntimeTensorDesc desc{};
    desc.dtype = 2;
    desc.shape[0] = 1;
    desc.shape[1] = static_cast<int64_t>(sizes[t]);
    desc.dataSize = sizes[t];
    std::memcpy(bytes.data() + at, &desc, std::min(kDesc, total - at));
    at += kDesc;
    for (uint64_t j = 0; j < sizes[t] && at < total; ++j) bytes[at++] = static_cast<uint8_t>(t * 16 + j);
  }
  return bytes;
}

uint64_t WordAt(const void* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

class ZeroCopyKernelTest : public TcoreTest {
 protected:
  void TearDown() override {
    for (Mbuf* mbuf : made_) halMbufFree(mbuf);
    TcoreTest::TearDown();
  }
  // A live buffer with `bytes` as its data, in a slot of its own.
  uint64_t Slot(const std::vector<uint8_t>& bytes) {
    made_.push_back(esched::MakeMbuf(bytes, 256));
    slots_.push_back(made_.back());
    return AddrOf(&slots_.back());
  }
  static uint8_t* DataOf(uint64_t slot) {
    void* data = nullptr;
    EXPECT_EQ(halMbufGetBuffAddr(*reinterpret_cast<Mbuf**>(static_cast<uintptr_t>(slot)), &data), 0);
    return static_cast<uint8_t*>(data);
  }
  static uint64_t DataAddr(uint64_t slot) { return AddrOf(DataOf(slot)); }
  static uint32_t Run(const char* name, const void* block) { return RunKernel(name, block, KernelCtx(3, 4)); }
  static std::vector<std::string> Errors() { return ovra_test::LogMessages(taven_sim::kError); }

  std::vector<Mbuf*> made_;
  std::deque<Mbuf*> slots_;  // stable addresses
};

TEST_F(ZeroCopyKernelTest, FusionWalkStaysInsideTheBuffer) {
  const struct {
    size_t total;
    std::vector<uint64_t> sizes;
    int32_t index;
    uint32_t ret;
    uint64_t offset;
    const char* error;
  } cases[] = {
      {4096, {1000, 500}, 0, 0, 0, nullptr},
      {4096, {1000, 500}, -3, 0, 0, nullptr},
      {4096, {1000, 500}, 1, 0, 2024, nullptr},
      {4096, {1000, 500}, 2, 21001, 0, "Fusion offset[3548] is invalid, must <= data size[4096] - 1024."},
      {4096, {1000, 500}, 3, 21001, 0, "Fusion size is invalid, must <= data size[4096]."},
      {4096, {3073}, 1, 21001, 0, "Tensor dataSize[3073] is invalid, must <= mbuf dataSize[4096] - offset[1024]."},
      {4096, {0, 2049}, 2, 21001, 0, "Tensor dataSize[2049] is invalid, must <= mbuf dataSize[4096] - offset[2048]."},
      {3072, {0, 0}, 2, 0, 2048, nullptr},
      {1000, {}, 1, 21001, 0, "Mbuf data size[1000] is invalid, must >= 1024."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    taven_sim::ClearLogs();
    const uint64_t slot = Slot(Fused(c.total, c.sizes));
    void* data = DataOf(slot);
    uint64_t total = 77;
    EXPECT_EQ(TcoreScheduleKernel::UpdateDataPtr(slot, c.index, data, total), c.ret);
    EXPECT_EQ(data, DataOf(slot) + (c.ret == 0 ? c.offset : 0));
    EXPECT_EQ(total, c.ret == 0 ? c.offset : 77u);
    if (c.error != nullptr) EXPECT_THAT(Errors(), Contains(c.error));
  }
}

TEST_F(ZeroCopyKernelTest, ZeroCpyHandsDataAddressesToSlots) {
  const uint64_t src[2] = {Slot(std::vector<uint8_t>(64, 1)), Slot(std::vector<uint8_t>(32, 2))};
  uint64_t out[2] = {};
  const uint64_t dst[2] = {AddrOf(&out[0]), AddrOf(&out[1])};
  const AddrMapInfo info{2, {}, AddrOf(src), AddrOf(dst)};
  EXPECT_EQ(Run("zeroCpy", &info), 0u);
  EXPECT_EQ(out[0], DataAddr(src[0]));
  EXPECT_EQ(out[1], DataAddr(src[1]));

  // An empty slot stops the entry with the look-up's code.
  Mbuf* none = nullptr;
  const uint64_t holes[2] = {src[0], AddrOf(&none)};
  const AddrMapInfo holed{2, {}, AddrOf(holes), AddrOf(dst)};
  taven_sim::ClearLogs();
  EXPECT_EQ(Run("zeroCpy", &holed), 21001u);
  EXPECT_THAT(Errors(), Contains("*mbufPptr is null."));
  EXPECT_THAT(Errors(), Contains("Failed to get mbuf data addr. srcAddrList[1] is [" +
                                 std::to_string(AddrOf(&none)) + "]."));

  // Refused blocks: none, a list missing, a destination entry missing.
  const uint64_t noDst[2] = {AddrOf(&out[0]), 0};
  const AddrMapInfo missing{2, {}, AddrOf(src), 0};
  const AddrMapInfo nullEntry{2, {}, AddrOf(src), AddrOf(noDst)};
  for (const char* kernel : {"zeroCpy", "cpuZeroCpy"}) {
    SCOPED_TRACE(kernel);
    taven_sim::ClearLogs();
    EXPECT_EQ(Run(kernel, nullptr), 21001u);
    EXPECT_THAT(Errors(),
                Contains("ModelZeroCpy kernelTaskInfo paramBase is null, modelId[3], streamId[4], taskId[9]"));
    EXPECT_EQ(Run(kernel, &missing), 21008u);
    EXPECT_THAT(Errors(), Contains("Failed to zero copy, srcAddrList or dstAddrList is null, modelId[3], streamId[4]"));
    EXPECT_EQ(Run(kernel, &nullEntry), 21008u);
    EXPECT_THAT(Errors(), Contains("Failed to zero copy, dstAddrList[1] is null, modelId[3], streamId[4]"));
  }
}

TEST_F(ZeroCopyKernelTest, CpuZeroCpyCopiesSlotValues) {
  uint64_t values[2] = {0x1111, 0x2222};
  uint64_t out[2] = {};
  const uint64_t src[2] = {AddrOf(&values[0]), AddrOf(&values[1])};
  const uint64_t dst[2] = {AddrOf(&out[0]), AddrOf(&out[1])};
  const AddrMapInfo info{2, {}, AddrOf(src), AddrOf(dst)};
  EXPECT_EQ(Run("cpuZeroCpy", &info), 0u);
  EXPECT_EQ(out[0], 0x1111u);
  EXPECT_EQ(out[1], 0x2222u);

  taven_sim::ClearLogs();
  const AddrMapInfo none{0, {}, AddrOf(src), AddrOf(dst)};
  EXPECT_EQ(Run("cpuZeroCpy", &none), 0u);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "copy from %p to %p", static_cast<const void*>(src),
                static_cast<const void*>(dst));
  EXPECT_THAT(ovra_test::LogMessages(taven_sim::kInfo), Contains(std::string(expected)));
}

// zeroCpyV2 over a no-tiling entry (a fused buffer of tensors of 1000 and 500
// bytes) and a tiling entry. The block lies at an odd byte at the very end
// of an allocation of its listed length: the 36 bytes of its fixed part and
// the extension bytes it declares valid, at most 20.
TEST_F(ZeroCopyKernelTest, ZeroCpyV2AddressesFollowTheExtension) {
  const struct {
    const char* name;
    uint32_t extendInfoLen;
    uint32_t useData;       // the no-tiling entry's use-data value
    int32_t fusion;         // the no-tiling entry's fusion offset
    uint64_t noTilingSlot;  // offset in its buffer
    uint64_t descAt;        // where its address word was rewritten
    uint64_t tilingSlot;
  } cases[] = {
      {"no extension", 0, 1, 1, 0, 0, 0},
      {"skip size", 4, 1, 1, 0, 0, 64},
      {"use data", 12, 1, 1, 1024, 0, 64},
      {"use data 0", 12, 0, 1, 0, 0, 64},
      {"fusion offset", 20, 0, 1, 2024, 2024, 64},
      {"fusion offset and use data", 20, 1, 1, 3048, 2024, 64},
      {"fusion offset 0", 20, 1, 0, 1024, 0, 64},
      {"longer extension", 24, 1, 1, 3048, 2024, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t src[2] = {Slot(Fused(4096, {1000, 500})), Slot(std::vector<uint8_t>(128, 3))};
    const uint32_t noTiling[2] = {1, 0};
    const uint32_t useData[2] = {c.useData, 1};
    const int32_t fusion[2] = {c.fusion, 0};
    uint64_t out[2] = {};
    const uint64_t dst[2] = {AddrOf(&out[0]), AddrOf(&out[1])};
    const AddrMapInfoV2 info{2, {}, AddrOf(src), AddrOf(dst), AddrOf(noTiling), c.extendInfoLen, 64,
                             AddrOf(useData), AddrOf(fusion)};
    EdgeCopies edge;
    EXPECT_EQ(Run("zeroCpyV2", edge.Of(info, 36 + std::min<uint32_t>(c.extendInfoLen, 20))), 0u);
    const uint64_t base = DataAddr(src[0]);
    EXPECT_EQ(out[0], base + c.noTilingSlot);
    EXPECT_EQ(out[1], DataAddr(src[1]) + c.tilingSlot);
    // The descriptor's address word names the data behind it, whatever the
    // slot received.
    EXPECT_EQ(WordAt(DataOf(src[0]) + c.descAt), base + c.descAt + kDesc);
  }
}

TEST_F(ZeroCopyKernelTest, SlotsHoldingBuffersAtOddAddresses) {
  // The buffer's slot, the source, destination and no-tiling lists and the
  // destination slot each at an odd byte of model memory.
  alignas(8) uint8_t memory[64] = {};
  Mbuf* mbuf = esched::MakeMbuf(Fused(2048, {100}), 256);
  made_.push_back(mbuf);
  const uint64_t slot = AddrOf(memory + 3);
  const uint64_t dst = AddrOf(memory + 45);
  const uint32_t noTiling = 1;
  std::memcpy(memory + 3, &mbuf, sizeof(mbuf));
  std::memcpy(memory + 13, &slot, sizeof(slot));
  std::memcpy(memory + 25, &dst, sizeof(dst));
  std::memcpy(memory + 37, &noTiling, sizeof(noTiling));
  void* data = nullptr;
  ASSERT_EQ(halMbufGetBuffAddr(mbuf, &data), 0);
  const AddrMapInfo info{1, {}, AddrOf(memory + 13), AddrOf(memory + 25)};
  EXPECT_EQ(Run("zeroCpy", &info), 0u);
  EXPECT_EQ(WordAt(memory + 45), AddrOf(data));
  std::memset(memory + 45, 0, sizeof(uint64_t));
  const AddrMapInfoV2 v2{1, {}, AddrOf(memory + 13), AddrOf(memory + 25), AddrOf(memory + 37), 0, 0, 0, 0};
  EXPECT_EQ(Run("zeroCpyV2", &v2), 0u);
  EXPECT_EQ(WordAt(memory + 45), AddrOf(data));
  EXPECT_EQ(WordAt(data), AddrOf(data) + kDesc);
}

// A zeroCpyV2 block refused, with its code and error line.
struct V2Refusal {
  const char* name;
  AddrMapInfoV2 info;
  uint32_t ret;
  std::string error;
};

// The blocks of fixed length at odd bytes at the very end of allocations
// of their 24 and 40 bytes.
TEST_F(ZeroCopyKernelTest, BlocksAtTheEndOfTheirAllocation) {
  EdgeCopies edge;
  const uint64_t src[1] = {Slot(Fused(2048, {100}))};
  uint64_t out[1] = {};
  const uint64_t dst[1] = {AddrOf(&out[0])};
  const AddrMapInfo info{1, {}, AddrOf(src), AddrOf(dst)};
  EXPECT_EQ(Run("zeroCpy", edge.Of<24>(info)), 0u);
  EXPECT_EQ(out[0], DataAddr(src[0]));
  out[0] = 0;
  EXPECT_EQ(Run("cpuZeroCpy", edge.Of<24>(info)), 0u);
  EXPECT_EQ(out[0], WordAt(reinterpret_cast<const void*>(static_cast<uintptr_t>(src[0]))));

  std::vector<uint8_t> copy(100, 0);
  const uint64_t into[1] = {AddrOf(copy.data())};
  const uint64_t lens[1] = {copy.size()};
  const InputCopyAddrMapInfo input{1, {}, AddrOf(src), AddrOf(into), AddrOf(lens), 0};
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", edge.Of<40>(input)), 0u);
  EXPECT_EQ(std::memcmp(copy.data(), DataOf(src[0]) + kDesc, copy.size()), 0);
}

// No list of fusion offsets is built for a block that names none, nor
// before the list it names was found set: an entry count from the block
// allocates nothing up front (every allocation of the count's offsets
// fails here).
TEST_F(ZeroCopyKernelTest, ZeroCpyV2BuildsNoOffsetsItDoesNotRead) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  constexpr uint32_t kEntries = 1000;
  const uint64_t src[1] = {Slot(Fused(2048, {100}))};
  const uint64_t noDst[1] = {0};
  const uint32_t noTiling[1] = {0};
  const V2Refusal cases[] = {
      {"no fusion offsets", {kEntries, {}, AddrOf(src), AddrOf(noDst), AddrOf(noTiling), 12, 0, 0, 0}, 21008,
       "Failed to zero copy, dstAddrList[0] is null, modelId[3], streamId[4]"},
      {"fusion list null", {kEntries, {}, AddrOf(src), AddrOf(noDst), AddrOf(noTiling), 20, 0, 0, 0}, 21001,
       "The fusion offset list is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    ovra_test::FailAllocationsOfSize(kEntries * sizeof(int32_t));
    uint32_t ret = 0;
    EXPECT_NO_THROW(ret = Run("zeroCpyV2", &c.info));
    EXPECT_FALSE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(ret, c.ret);
    EXPECT_THAT(Errors(), Contains(c.error));
  }
}

TEST_F(ZeroCopyKernelTest, ZeroCpyV2Refusals) {
  uint64_t out[1] = {0x55};
  const uint64_t dst[1] = {AddrOf(&out[0])};
  const uint32_t noTiling[1] = {1};
  const int32_t fusion[1] = {2};
  const int32_t zero[1] = {0};
  // A no-tiling entry without a fusion offset in a buffer too small for a
  // descriptor: refused before its address word is written.
  const std::vector<uint8_t> small(1000, 0xAB);
  const uint64_t smallSlot[1] = {Slot(small)};
  const uint64_t fusedSlot[1] = {Slot(Fused(4096, {1000, 500}))};
  const V2Refusal cases[] = {
      {"small buffer", {1, {}, AddrOf(smallSlot), AddrOf(dst), AddrOf(noTiling), 0, 0, 0, 0}, 21001,
       "Mbuf data size[1000] is invalid, must >= 1024."},
      {"small buffer, fusion offset 0",
       {1, {}, AddrOf(smallSlot), AddrOf(dst), AddrOf(noTiling), 20, 0, 0, AddrOf(zero)}, 21001,
       "Mbuf data size[1000] is invalid, must >= 1024."},
      {"fusion past the buffer", {1, {}, AddrOf(fusedSlot), AddrOf(dst), AddrOf(noTiling), 20, 0, 0, AddrOf(fusion)},
       21001, "Failed to update data addr. fusion offset = 2."},
      {"fusion list null", {1, {}, AddrOf(fusedSlot), AddrOf(dst), AddrOf(noTiling), 20, 0, 0, 0}, 21001,
       "Failed to resolve fusion offsets, addr num = 1, ret = 21001."},
      {"no tiling list", {1, {}, AddrOf(fusedSlot), AddrOf(dst), 0, 0, 0, 0, 0}, 21008,
       "Failed to zero copy, srcAddrList, dstAddrList or isNoTilingList is null, modelId[3], streamId[4]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    EXPECT_EQ(Run("zeroCpyV2", &c.info), c.ret);
    EXPECT_THAT(Errors(), Contains(c.error));
    EXPECT_EQ(out[0], 0x55u);
  }
  EXPECT_EQ(std::memcmp(DataOf(smallSlot[0]), small.data(), small.size()), 0);
  EXPECT_EQ(Run("zeroCpyV2", nullptr), 21001u);
  EXPECT_THAT(Errors(),
              Contains("ModelDynZeroCpy kernelTaskInfo paramBase is null, modelId[3], streamId[4], taskId[9]"));
}

TEST_F(ZeroCopyKernelTest, NonZeroCopyInputCopiesTensorData) {
  const uint64_t slot = Slot(Fused(4096, {1000, 500}));
  const uint64_t src[2] = {slot, slot};
  const uint32_t fusion[2] = {0, 1};
  std::vector<uint8_t> first(1000), second(600, 0xCC);
  const uint64_t dst[2] = {AddrOf(first.data()), AddrOf(second.data())};
  const uint64_t lens[2] = {first.size(), second.size()};
  const InputCopyAddrMapInfo info{2, {}, AddrOf(src), AddrOf(dst), AddrOf(lens), AddrOf(fusion)};
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &info), 0u);
  const uint8_t* data = DataOf(slot);
  EXPECT_EQ(std::memcmp(first.data(), data + kDesc, 1000), 0);
  EXPECT_EQ(std::memcmp(second.data(), data + 2024 + kDesc, 500), 0);
  EXPECT_EQ(second[500], 0xCC);  // nothing past the tensor
  EXPECT_EQ(second[0], 16);
  // Without a list every offset is 0; no entries: nothing to do.
  const InputCopyAddrMapInfo plain{1, {}, AddrOf(src), AddrOf(dst), AddrOf(lens), 0};
  std::fill(first.begin(), first.end(), 0);
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &plain), 0u);
  EXPECT_EQ(first[999], static_cast<uint8_t>(999));
  const InputCopyAddrMapInfo none{0, {}, AddrOf(src), AddrOf(dst), AddrOf(lens), 0};
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &none), 0u);
}

TEST_F(ZeroCopyKernelTest, NonZeroCopyInputRefusals) {
  std::vector<uint8_t> badType = Fused(2048, {100});
  badType[offsetof(RuntimeTensorDesc, dtype)] = 5;  // a type without a size
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t dataLen;  // 0: all of it
    uint32_t fusion;
    uint64_t capacity;
    uint32_t ret;
    std::string error;
  } cases[] = {
      {"small destination", Fused(2048, {1000}), 0, 0, 999, 21208,
       "Data copy failed. modelId[3], addrNum[0], dstAddrLen[999], dataSize[1000], ret[34]"},
      {"short data length", Fused(2048, {1000}), 1000, 0, 1000, 21001,
       "The mbuf datalen is less than tensor desc. modelId[3], srcDataLen[1000], addrNum[0]"},
      {"tensor past the data length", Fused(4096, {1000, 500}), 3000, 1, 1000, 21001,
       "The mbuf datalen is invalid. modelId[3], srcDataLen[3000], addrNum[0], dataSize[500], totalOffset[2024]."},
      {"descriptor without a size", badType, 0, 0, 1000, 21001, "Parse runtime tensor desc failed, ret[21001]"},
      {"fusion offset past the i32 range", Fused(4096, {1000, 500}), 0, 0x80000000u, 1000, 21001,
       "Failed to update data addr. fusion offset = 2147483647."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    const uint64_t src[1] = {Slot(c.bytes)};
    if (c.dataLen != 0) {
      ASSERT_EQ(halMbufSetDataLen(*reinterpret_cast<Mbuf**>(static_cast<uintptr_t>(src[0])), c.dataLen), 0);
    }
    std::vector<uint8_t> out(c.capacity, 0x11);
    const uint64_t dst[1] = {AddrOf(out.data())};
    const uint64_t lens[1] = {c.capacity};
    const uint32_t fusion[1] = {c.fusion};
    const InputCopyAddrMapInfo info{1, {}, AddrOf(src), AddrOf(dst), AddrOf(lens), AddrOf(fusion)};
    EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &info), c.ret);
    EXPECT_THAT(Errors(), Contains(c.error));
  }

  // The driver refuses the data length; blocks refused up front.
  const uint64_t src[1] = {Slot(Fused(2048, {10}))};
  uint8_t out[10];
  const uint64_t dst[1] = {AddrOf(out)};
  const uint64_t lens[1] = {sizeof(out)};
  const InputCopyAddrMapInfo info{1, {}, AddrOf(src), AddrOf(dst), AddrOf(lens), 0};
  taven_sim::FailCalls("halMbufGetDataLen", 1, 7);
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &info), 21206u);
  EXPECT_THAT(Errors(), Contains("Get mbuf datalen failed. modelId[3], addrNum[0], ret[7]"));
  const InputCopyAddrMapInfo noLens{1, {}, AddrOf(src), AddrOf(dst), 0, 0};
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", &noLens), 21008u);
  EXPECT_THAT(Errors(), Contains("Failed to non-zero copy by nullptr, modelId[3], streamId[4]"));
  EXPECT_EQ(Run("modelPrepareNonZeroCopyInput", nullptr), 21001u);
  EXPECT_THAT(Errors(),
              Contains("Model parapare non-zero copy input para is nullptr, modelId[3], streamId[4], taskId[9]"));
}

}  // namespace
}  // namespace tcore_test
