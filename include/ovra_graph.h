/*
 * Graph entry points of the media library: how the graph engine builds an
 * image operator into submission-queue entries, launches them on its stream
 * and frees their command-list memory.
 *
 * Expected use: CalcOpWorkspaceMemSize (when the workspace size is needed),
 * BuildOvraCmdlistV2, one of the two launch entry points with the number of
 * entries built, then FreeSqeReadOnlyMem once the launched entries have
 * completed, or when they will not be launched.
 *
 * Entry areas: consecutive 64-byte entries; the 64-bit word at byte 56 of
 * each is the device address of its read-only command-list memory (0: none).
 * The launch and free entry points take an area of 640 bytes (10 entries),
 * zero past the entries built: the free always examines all 10 entries, and
 * the launch entry points free all 10 when they refuse a null stream or more
 * than 10 entries.
 *
 * Every entry point answers 0 on success and -1 after an error line and an
 * error-manager report; none lets an exception out. They may be called from
 * several threads at once; nothing guards a caller's entry or argument area,
 * which one call at a time may use.
 */
#ifndef OVRA_GRAPH_H
#define OVRA_GRAPH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ko_common.h"

namespace gxrt {
class OvraContext;
}  // namespace gxrt

/* The output memory of one build. The caller owns both areas. */
struct OvraSqeInfo {
  uint32_t* sqePtr;  /* entry area; entry i at byte 64 x i */
  uint32_t sqeSize;  /* entry area bytes, 1 to 640 */
  uint32_t sqeNum;   /* entries written, set by the operators that write a count;
                        the others leave the caller's value */
  void* argsPtr;     /* argument area (device memory): TLV lists and argument data */
  uint32_t argsSize; /* argument area bytes, read as ten slices of argsSize / 10 */
};

static_assert(sizeof(OvraSqeInfo) == 32, "OvraSqeInfo is 32 bytes");
static_assert(alignof(OvraSqeInfo) == 8, "OvraSqeInfo is 8-byte aligned");
static_assert(offsetof(OvraSqeInfo, sqePtr) == 0, "sqePtr at 0");
static_assert(offsetof(OvraSqeInfo, sqeSize) == 8, "sqeSize at 8");
static_assert(offsetof(OvraSqeInfo, sqeNum) == 12, "sqeNum at 12");
static_assert(offsetof(OvraSqeInfo, argsPtr) == 16, "argsPtr at 16");
static_assert(offsetof(OvraSqeInfo, argsSize) == 24, "argsSize at 24");

namespace Ovra {

/* Builds the operator of `context` (borrowed for the call) with the device
 * addresses of its inputs, then outputs, then workspaces: writes its entries
 * and TLV lists into the caller's areas and launches nothing. After a failure
 * the entries and TLV data written so far stay. */
KO_API int32_t BuildOvraCmdlistV2(gxrt::OvraContext* context, const std::vector<void*>& ioAddrs,
                                  OvraSqeInfo& sqeInfo);

/* The workspace bytes the operator of `context` needs; `size` is left alone
 * on a failure. */
KO_API int32_t CalcOpWorkspaceMemSize(gxrt::OvraContext* context, uint64_t& size);

/* Launches entries 0 to sqeCount - 1 (at most 10) of `taskSqe` on `stream`,
 * one runtime call each; a failing launch stops there, the entries before it
 * stay launched. Software JPEG decode entries are refused before anything is
 * launched: they need WexaMultipleTaskLaunch. */
KO_API int32_t WexaBatchTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream);

/* Launches entries 0 to sqeCount - 1 (1 to 10) as one multiple-task launch. */
KO_API int32_t WexaMultipleTaskLaunch(void* taskSqe, uint32_t sqeCount, void* stream);

/* Frees the command-list memory named by the 10 entries of `taskSqe` and
 * clears their words, so a second call frees nothing. Null: nothing. */
KO_API void FreeSqeReadOnlyMem(void* taskSqe);

}  // namespace Ovra

#endif /* OVRA_GRAPH_H */
