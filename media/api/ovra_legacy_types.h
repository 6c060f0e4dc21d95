// The older internal records of namespace ovra: what the upper-case KO_MPI_*
// operations take, what the PellV1 proxies copy into host-device messages and
// what the managers hand to their video delegates. Several share the layout of
// a public record and are passed through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {

// Image information of the upper-case media operations.
struct koIMG_INFO_S {
  uint32_t u32Width;
  uint32_t u32Height;
  uint32_t u32WidthStride;
  uint32_t u32HeightStride;
  uint32_t u32ImgBufSize;
  uint32_t enPixelFormat;
};
static_assert(sizeof(koIMG_INFO_S) == 24, "koIMG_INFO_S layout");
static_assert(offsetof(koIMG_INFO_S, u32ImgBufSize) == 16, "koIMG_INFO_S layout");

// One event of the user-space event poll: the interest mask in a control
// call, the reported readiness in a wait result (bit 0 results queued, bit 31
// edge-triggered registration), and a user value returned unchanged.
struct koOVRA_EPOLL_EVENT_S {
  uint32_t events;
  uint64_t data;
};
static_assert(sizeof(koOVRA_EPOLL_EVENT_S) == 16, "koOVRA_EPOLL_EVENT_S layout");
static_assert(offsetof(koOVRA_EPOLL_EVENT_S, data) == 8, "koOVRA_EPOLL_EVENT_S layout");

}  // namespace ovra
