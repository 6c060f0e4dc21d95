// Kernel driver interface of the media device nodes: the node paths, the
// ioctl request codes, the argument block of the command-list request and the
// framing of the TLV lists that the command-list driver reads.
//
//   "/dev/ovra_cmdlist"  generates the command list of one submission entry:
//                        request OVRA_CMDLIST_IOC_GEN with a 24-byte
//                        OvraCmdlistGenArgs; answer 0 when the command list
//                        is in the read-only memory that the entry names.
//   "/dev/poll_adapt"    counts ready results of the descriptor in device run
//                        mode: OVRA_POLL_ADAPT_IOC_ADD (one more result is
//                        ready) and OVRA_POLL_ADAPT_IOC_SUB (one was taken),
//                        both without argument; answer 0 on success.
//
// Plain declarations shared by the driver's users and its implementation.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#define OVRA_CMDLIST_DEV_PATH "/dev/ovra_cmdlist"
#define OVRA_POLL_ADAPT_DEV_PATH "/dev/poll_adapt"

// Argument block of the command-list request (little-endian).
struct OvraCmdlistGenArgs {
  uint32_t devId;     // the runtime's device index
  uint32_t phyId;     // its physical device id
  uint32_t sqeSize;   // 64, the size of the entry
  uint32_t reserved;  // 0
  uint64_t sqeAddr;   // host address of the 64-byte entry
};
static_assert(sizeof(OvraCmdlistGenArgs) == 24, "command-list request block is 24 bytes");
static_assert(offsetof(OvraCmdlistGenArgs, phyId) == 4 && offsetof(OvraCmdlistGenArgs, sqeSize) == 8 &&
                  offsetof(OvraCmdlistGenArgs, reserved) == 12 && offsetof(OvraCmdlistGenArgs, sqeAddr) == 16,
              "command-list request block layout");

constexpr unsigned long OVRA_CMDLIST_IOC_GEN = 0xC0187A00ul;
constexpr unsigned long OVRA_POLL_ADAPT_IOC_ADD = 0x6500ul;
constexpr unsigned long OVRA_POLL_ADAPT_IOC_SUB = 0x6501ul;

// The codes are the standard encodings: read-write 'z' number 0 with the
// 24-byte block; 'e' numbers 0 and 1 without argument.
static_assert(OVRA_CMDLIST_IOC_GEN == _IOWR('z', 0, OvraCmdlistGenArgs), "command-list request code");
static_assert(OVRA_POLL_ADAPT_IOC_ADD == _IO('e', 0) && OVRA_POLL_ADAPT_IOC_SUB == _IO('e', 1),
              "poll-adapter request codes");

// TLV list framing (little-endian; types, lengths and counts 16-bit). An
// element is a type, a length and `length` bytes of value. A list opens with
// the version element and the header element; the header value holds the
// list kind, the batch count, the node count of the whole list and the node
// counts of batches 1 to 16. Each node ends with the node end flag element.
constexpr uint16_t OVRA_TLV_TYPE_VERSION = 0;
constexpr uint16_t OVRA_TLV_TYPE_HEADER = 1;
constexpr uint16_t OVRA_TLV_TYPE_NODE_END = 2;
constexpr uint32_t OVRA_TLV_ELEMENT_HEAD = 4;  // type and length
constexpr uint16_t OVRA_TLV_VERSION_LEN = 6;
constexpr uint8_t OVRA_TLV_VERSION_VALUE[OVRA_TLV_VERSION_LEN] = {1, 0, 0, 0, 0, 0};
constexpr uint16_t OVRA_TLV_HEADER_LEN = 38;
// Header value offsets; batch b (1 to 16) counts at OVRA_TLV_HEADER_NODES + 2b.
constexpr uint32_t OVRA_TLV_HEADER_KIND = 0;
constexpr uint32_t OVRA_TLV_HEADER_BATCHES = 2;
constexpr uint32_t OVRA_TLV_HEADER_NODES = 4;
constexpr uint16_t OVRA_TLV_MAX_BATCHES = 16;
constexpr uint16_t OVRA_TLV_NODE_END_LEN = 2;
// The nodes start here.
constexpr uint32_t OVRA_TLV_LIST_HEAD_BYTES =
    OVRA_TLV_ELEMENT_HEAD + OVRA_TLV_VERSION_LEN + OVRA_TLV_ELEMENT_HEAD + OVRA_TLV_HEADER_LEN;
static_assert(OVRA_TLV_LIST_HEAD_BYTES == 52, "the nodes start at list offset 52");
static_assert(OVRA_TLV_HEADER_NODES + 2 * OVRA_TLV_MAX_BATCHES + 2 == OVRA_TLV_HEADER_LEN,
              "the last batch counter ends the header value");
