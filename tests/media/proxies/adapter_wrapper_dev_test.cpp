// Every forwarding operation of the six on-device wrappers, run against the
// adapter build this process found (adapter_variant.h): without the library
// or the symbol it answers its module's not-supported code with its own text
// and never runs the device-id hook; without the set-device symbol a hooked
// operation answers its module's internal-error code and the adapter records
// nothing; otherwise the arguments arrive unchanged and the armed status
// comes back unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter_variant.h"
#include "proxies/pngd_wrapper_dev.h"
#include "proxies/region_wrapper_dev.h"
#include "proxies/sys_wrapper_dev.h"
#include "proxies/vdec_wrapper_dev.h"
#include "proxies/venc_wrapper_dev.h"
#include "proxies/vpc_wrapper_dev.h"
#include "record_bytes.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

using ovra_test::AdapterLacks;
using ovra_test::AdapterOpens;
using ovra_test::AdapterSetsDevice;
using ovra_test::AdapterVariant;
using ovra_test::LogMessages;

// Holds one instance of each wrapper type so that a single reference can serve every row of the
// table. Constructing it binds all six wrappers, and binding may log, so a test must clear the
// captures after building it and before it checks what one operation logged.
struct Wrappers {
  ovra::VdecWrapperDev vdec;
  ovra::PngdWrapperDev pngd;
  ovra::VencWrapperDev venc;
  ovra::VpcWrapperDev vpc;
  ovra::SysWrapperDev sys;
  ovra::RegionWrapperDev region;
};

// Selects the pair of codes a row is checked against, which is not quite the same as the wrapper
// it calls. kVdecSize and kVdec both go through the decode wrapper, but the two size queries fail
// with 0 instead of a status code. kVpc also switches the checks for a missing symbol to the
// vision wrapper's longer log format and its report.
enum class Module { kVdec, kVdecSize, kPngd, kVenc, kVpc, kSys, kRegion };

// What an operation answers when it never gets as far as its adapter function. CodesOf fills it
// per module, and the tests compare these values with the result of Op::call, which is unsigned as
// well.
struct ModuleCodes {
  // Expected when the operation's own symbol was not found, or the library did not open at all.
  uint32_t notSupported;
  // Expected when the symbol is there but the device-id hook could not do its work, because the
  // setter is missing or because it returned a failure. Read for hooked rows only.
  uint32_t hookFailed;
};

// Within a module the two codes differ only in their last byte: decode gives 0xA0058008 for a
// missing symbol and 0xA0058015 for a failed hook. Between modules the middle digits change, so a
// wrapper that answers with another module's code fails the comparison.
ModuleCodes CodesOf(Module module) {
  switch (module) {
    case Module::kVdec:
      return {0xA0058008u, 0xA0058015u};
    // These two functions return a size, so both kinds of failure come back as 0 and the result
    // alone cannot tell them apart. The log checks in the main table do that.
    case Module::kVdecSize:
      return {0, 0};
    case Module::kPngd:
      return {0xA0408008u, 0xA0408015u};
    case Module::kVenc:
      return {0xA0088008u, 0xA0088015u};
    case Module::kVpc:
      return {0xA0078008u, 0xA0078015u};
    case Module::kSys:
      return {0xA0028008u, 0xA0028015u};
    // The second value is a filler. No region row sets the hook flag, and both tests look at
    // hookFailed only for rows that do, so this 0 is never compared. A region row with the flag
    // set would need a real code here.
    case Module::kRegion:
      return {0xA0038008u, 0};
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, which lets
  // a compiler warn when a new module is added without its codes, and this return keeps the
  // function defined on the remaining path.
  return {0, 0};
}

// One forwarding operation: the adapter symbol it reaches, what it logs when
// that symbol is missing (the vision wrapper: the reason it reports), whether
// the device-id hook runs, the call with distinctive arguments and what the
// adapter records of them.
struct Op {
  // Labels the failures of the row through SCOPED_TRACE. For vision rows it is also compared: the
  // log line must contain "[" + name + ":", so there it has to be the exact name of the wrapper's
  // method.
  const char* name;
  // Picks the expected codes and, for kVpc, the form of the missing-symbol log. It has no
  // influence on which wrapper the call uses, so it must be kept in step with the lambda by hand.
  Module module;
  // Used to arm the status, to ask AdapterLacks which outcome to expect and to fetch the recorded
  // calls, so it must be the name the adapter exports, not the wrapper's. Two rows may share one:
  // both allocation rows reach KoMpiOvraMalloc, which works because captures are cleared for each
  // row.
  const char* symbol;
  // Compared as a whole, so it must match the wrapper's text letter for letter. Most rows hold the
  // complete message. Vision rows hold just the reason, to which the test adds "The operation not
  // supported. Reason: " for the log and "reason=" for the report.
  std::string missing;
  // True when the operation must tell the adapter its device first, which is then expected exactly
  // once. False means the setter must not be called, so such a row is still forwarded by a build
  // that lacks the setter.
  bool hook;
  // Runs the operation and converts its result to uint32_t, so methods with signed and unsigned
  // results share one signature. A signed -3 becomes 4294967293, and the expected status is cast
  // the same way before the two are compared.
  std::function<uint32_t(Wrappers&)> call;
  // The values the adapter is expected to record, in its own parameter order and widened to 64
  // bits: pointers as addresses, doubles as bit patterns. What the adapter does not receive or
  // record here is left out. The allocation call with a flag takes four arguments, for instance,
  // but its row lists three.
  std::vector<int64_t> args;
  // Contents of a structure passed by reference, which has no place in args because its address is
  // not among the recorded values. Empty by default, and then the adapter must have recorded no
  // bytes either.
  std::vector<uint8_t> bytes = {};
};

// Makes a typed pointer out of a made-up address. Nothing lives there, so the pointer may be
// passed on and compared but must never be dereferenced. A wrapper that looked into such an
// argument before forwarding it would most likely crash here.
template <typename T>
T* P(uintptr_t address) {
  return reinterpret_cast<T*>(address);
}

// The same address in the form in which the adapter records it. A row that passes P<T>(0x1010)
// therefore expects A(0x1010), and the two literals have to be changed together.
int64_t A(uintptr_t address) { return static_cast<int64_t>(address); }

// Copies the bit pattern, since converting the number would lose it: 0.5 cast to an integer is 0,
// whereas its bits are 0x3FE0000000000000. Comparing bits also demands that the double arrives
// exactly, with no rounding through a narrower type on the way. memcpy is used because reading the
// double through an integer pointer would be undefined.
int64_t Bits(double value) {
  int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Builds the message for a function pointer that was not bound: Null("vdecGetFdFunPtr_") gives
// "vdecGetFdFunPtr_ is null". The member names do not follow one pattern (vencSetJpegHuffmanParam_
// and sysCreateEpollPtr_ lack the usual ending), so each must be spelled as the wrapper logs it.
std::string Null(const char* member) { return std::string(member) + " is null"; }

// One shared object, so the structure handed to the wrapper and the one whose bytes are expected
// are the same. Being static, it is filled on first use and outlives the table, which matters
// because the lambdas refer to it long after Operations has returned.
const ovra::koVPC_MAKE_BORD_INFO& Border() {
  static const ovra::koVPC_MAKE_BORD_INFO border = ovra_test::Patterned<ovra::koVPC_MAKE_BORD_INFO>(9);
  return border;
}

using namespace ovra;

// One row per operation, kept one block per row for reading.
// clang-format off
std::vector<Op> Operations() {
  // This and the next three pointers are named here and captured by value, so the lambdas stay
  // valid after this function returns; capturing by reference would leave them dangling. The rows
  // repeat the addresses as literals in their expected values, so a changed address must be
  // changed there as well.
  const int8_t(*filter)[5] = P<const int8_t[5]>(0x1500);
  // A pointer to an array of picture pointers. The array does not exist, so the batch operations
  // must pass its address through without walking the entries, whatever count accompanies it.
  const koVPC_PIC_INFO** pics = P<const koVPC_PIC_INFO*>(0x1600);
  const uint32_t* counts = P<const uint32_t>(0x1700);
  koVENC_CHN_ATTR_S* vencAttr = P<koVENC_CHN_ATTR_S>(0x1800);
  return {
      // Decode.
      {"VDEC_GetPicBufferSize", Module::kVdecSize, "VdecGetPicBufferSize", Null("vdecGetPicBufferSizeFunPtr_"), true,
       [](Wrappers& w) {
         // The result is a size, not a status, yet the row is armed like the others: whatever
         // number the adapter returns must come back as the size.
         return w.vdec.VDEC_GetPicBufferSize(PAYLOAD_TYPE_E(96), 1920, 1080, koPIXEL_FORMAT_E(1), koDATA_BITWIDTH_E(1),
                                             7);
       },
       {96, 1920, 1080, 1, 1, 7}},
      {"VDEC_GetTmvBufferSize", Module::kVdecSize, "VdecGetTmvBufferSize", Null("vdecGetTmvBufferSizeFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E(265), 640, 480); }, {265, 640, 480}},
      {"KO_MPI_VDEC_CreateChn", Module::kVdec, "KoMpiVdecCreateChn", Null("vdecCreateChnFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_CreateChn(5, nullptr); }, {5, 0}},
      {"KO_MPI_VDEC_DestroyChn", Module::kVdec, "KoMpiVdecDestroyChn", Null("vdecDestroyChnFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_DestroyChn(300); }, {300}},
      {"KO_MPI_VDEC_SetChnAttr", Module::kVdec, "KoMpiVdecSetChnAttr", Null("vdecSetChnAttrFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_SetChnAttr(1, P<koVDEC_CHN_ATTR_S>(0x1010)); }, {1, A(0x1010)}},
      {"KO_MPI_VDEC_GetChnAttr", Module::kVdec, "KoMpiVdecGetChnAttr", Null("vdecGetChnAttrFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_GetChnAttr(2, P<koVDEC_CHN_ATTR_S>(0x1020)); }, {2, A(0x1020)}},
      {"KO_MPI_VDEC_SetProtocolParam", Module::kVdec, "KoMpiVdecSetProtocolParam",
       Null("vdecSetProtocolParamFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_SetProtocolParam(3, P<koVDEC_PRTCL_PARAM_S>(0x1030)); },
       {3, A(0x1030)}},
      {"KO_MPI_VDEC_GetProtocolParam", Module::kVdec, "KoMpiVdecGetProtocolParam",
       Null("vdecGetProtocolParamFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_GetProtocolParam(4, P<koVDEC_PRTCL_PARAM_S>(0x1040)); },
       {4, A(0x1040)}},
      {"KO_MPI_VDEC_StartRecvStream", Module::kVdec, "KoMpiVdecStartRecvStream", Null("vdecStartRecvStreamFunPtr_"),
       true, [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_StartRecvStream(-1); }, {-1}},
      {"KO_MPI_VDEC_StopRecvStream", Module::kVdec, "KoMpiVdecStopRecvStream", Null("vdecStopRecvStreamFunPtr_"),
       true, [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_StopRecvStream(6); }, {6}},
      {"KO_MPI_VDEC_QueryStatus", Module::kVdec, "KoMpiVdecQueryStatus", Null("vdecQueryStatusFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_QueryStatus(7, P<koVDEC_CHN_STATUS_S>(0x1050)); }, {7, A(0x1050)}},
      {"KO_MPI_VDEC_ResetChn", Module::kVdec, "KoMpiVdecResetChn", Null("vdecResetChnFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_ResetChn(8); }, {8}},
      {"KO_MPI_VDEC_SetChnParam", Module::kVdec, "KoMpiVdecSetChnParam", Null("vdecSetChnParamFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_SetChnParam(9, P<koVDEC_CHN_PARAM_S>(0x1060)); }, {9, A(0x1060)}},
      {"KO_MPI_VDEC_GetChnParam", Module::kVdec, "KoMpiVdecGetChnParam", Null("vdecGetChnParamFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_GetChnParam(10, P<koVDEC_CHN_PARAM_S>(0x1070)); },
       {10, A(0x1070)}},
      {"KO_MPI_VDEC_SendStream", Module::kVdec, "KoMpiVdecSendStream", Null("vdecSendStreamFunPtr_"), true,
       [](Wrappers& w) {
         // The trailing -1 is expected back as a 64-bit -1, so it has to stay signed all the way.
         // Widened as an unsigned value it would be recorded as 4294967295 and the row would fail.
         return w.vdec.KO_MPI_VDEC_SendStream(11, P<koVDEC_STREAM_S>(0x1080), P<koVDEC_PIC_INFO_S>(0x1090), -1);
       },
       {11, A(0x1080), A(0x1090), -1}},
      {"KO_MPI_VDEC_GetFrame", Module::kVdec, "KoMpiVdecGetFrame", Null("vdecGetFrameFunPtr_"), true,
       [](Wrappers& w) {
         // The two pointers have different addresses, so a wrapper that swapped them would be
         // caught by the order of the recorded values even if a cast hid the mistake from the
         // compiler.
         return w.vdec.KO_MPI_VDEC_GetFrame(12, P<koVIDEO_FRAME_INFO_S>(0x10A0), P<koVDEC_STREAM_S>(0x10B0), 1000);
       },
       {12, A(0x10A0), A(0x10B0), 1000}},
      {"KO_MPI_VDEC_ReleaseFrame", Module::kVdec, "KoMpiVdecReleaseFrame", Null("vdecReleaseFrameFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_ReleaseFrame(13, P<koVIDEO_FRAME_INFO_S>(0x10C0)); },
       {13, A(0x10C0)}},
      {"KO_MPI_VDEC_GetFd", Module::kVdec, "KoMpiVdecGetFd", Null("vdecGetFdFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_GetFd(14); }, {14}},
      {"KO_MPI_VDEC_CloseFd", Module::kVdec, "KoMpiVdecCloseFd", Null("vdecCloseFdFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_CloseFd(15); }, {15}},
      {"KO_MPI_OvraGetImageInfo", Module::kVdec, "KoMpiOvraGetImageInfo", Null("vdecOvraGetImageInfoFunPtr_"), true,
       [](Wrappers& w) {
         // There is no channel in this call: the first recorded value is the payload type, 26, and
         // the two pointers follow.
         return w.vdec.KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E(26), P<koVDEC_STREAM_S>(0x10D0), P<koIMG_INFO_S>(0x10E0));
       },
       {26, A(0x10D0), A(0x10E0)}},
      {"ko_mpi_vdec_set_jpegd_precision_mode", Module::kVdec, "ko_mpi_vdec_set_jpegd_precision_mode",
       Null("vdecOvraSetJpegdPrecModeFunPtr_"), true,
       [](Wrappers& w) { return w.vdec.ko_mpi_vdec_set_jpegd_precision_mode(16, ko_jpegd_precision_mode(2)); },
       {16, 2}},
      {"KO_MPI_VDEC_SetDisplayMode", Module::kVdec, "KoMpiVdecSetDisplayMode", Null("vdecSetDisplayModeFunPtr_"),
       true, [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_SetDisplayMode(17, koVIDEO_DISPLAY_MODE_E(1)); }, {17, 1}},
      {"KO_MPI_VDEC_GetDisplayMode", Module::kVdec, "KoMpiVdecGetDisplayMode", Null("vdecGetDisplayModeFunPtr_"),
       true, [](Wrappers& w) { return w.vdec.KO_MPI_VDEC_GetDisplayMode(18, P<koVIDEO_DISPLAY_MODE_E>(0x10F0)); },
       {18, A(0x10F0)}},
      // PNG decode.
      {"KO_MPI_PNGD_CreateChn", Module::kPngd, "KoMpiPngdCreateChn", Null("pngdCreateChnFunPtr_"), true,
       [](Wrappers& w) { return w.pngd.KO_MPI_PNGD_CreateChn(1, P<koPNGD_CHN_ATTR_S>(0x1110)); }, {1, A(0x1110)}},
      {"KO_MPI_PNGD_DestroyChn", Module::kPngd, "KoMpiPngdDestroyChn", Null("pngdDestroyChnFunPtr_"), true,
       [](Wrappers& w) { return w.pngd.KO_MPI_PNGD_DestroyChn(127); }, {127}},
      {"KO_MPI_PNGD_SendStream", Module::kPngd, "KoMpiPngdSendStream", Null("pngdSendStreamFunPtr_"), true,
       [](Wrappers& w) {
         // Sending takes the stream before the picture, while fetching, in the next row, takes the
         // picture before the stream. The rising addresses in each row follow the call, so an
         // order copied from one operation to the other would show.
         return w.pngd.KO_MPI_PNGD_SendStream(2, P<koIMAGE_STREAM_S>(0x1120), P<koPIC_INFO_S>(0x1130), -1);
       },
       {2, A(0x1120), A(0x1130), -1}},
      {"KO_MPI_PNGD_GetImageData", Module::kPngd, "KoMpiPngdGetImageData", Null("pngdGetFrameFunPtr_"), true,
       [](Wrappers& w) {
         // A last argument of 0 must arrive as 0. A wrapper that took it for "not given" and put
         // in some other value would fail here.
         return w.pngd.KO_MPI_PNGD_GetImageData(3, P<koPIC_INFO_S>(0x1140), P<koIMAGE_STREAM_S>(0x1150), 0);
       },
       {3, A(0x1140), A(0x1150), 0}},
      {"KO_MPI_PNG_GetImageInfo", Module::kPngd, "KoMpiPngGetImageInfo", Null("pngdGetImageInfoFunPtr_"), true,
       [](Wrappers& w) { return w.pngd.KO_MPI_PNG_GetImageInfo(P<koIMAGE_STREAM_S>(0x1160), P<koIMG_INFO_S>(0x1170)); },
       {A(0x1160), A(0x1170)}},
      // Encode. The create's record is read only after a successful create
      // (venc_wrapper_dev_test.cpp); a failed or refused one leaves it unread.
      {"KO_MPI_VENC_CreateChn", Module::kVenc, "KoMpiVencCreateChn", Null("vencCreateChnFunPtr_"), true,
       [vencAttr](Wrappers& w) { return w.venc.KO_MPI_VENC_CreateChn(300, vencAttr); }, {300, A(0x1800)}},
      {"KO_MPI_VENC_DestroyChn", Module::kVenc, "KoMpiVencDestroyChn", Null("vencDestroyChnFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_DestroyChn(1); }, {1}},
      {"KO_MPI_VENC_StartRecvFrame", Module::kVenc, "KoMpiVencStartRecvFrame", Null("vencStartRecvFrameFunPtr_"),
       true, [](Wrappers& w) { return w.venc.KO_MPI_VENC_StartRecvFrame(2, P<koVENC_RECV_PIC_PARAM_S>(0x1210)); },
       {2, A(0x1210)}},
      {"KO_MPI_VENC_StopRecvFrame", Module::kVenc, "KoMpiVencStopRecvFrame", Null("vencStopRecvFrameFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_StopRecvFrame(3); }, {3}},
      {"KO_MPI_VENC_QueryStatus", Module::kVenc, "KoMpiVencQueryStatus", Null("vencQueryStatusFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_QueryStatus(4, P<koVENC_CHN_STATUS_S>(0x1220)); }, {4, A(0x1220)}},
      {"KO_MPI_VENC_GetStream", Module::kVenc, "KoMpiVencGetStream", Null("vencGetStreamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_GetStream(5, P<koVENC_STREAM_S>(0x1230), -1); },
       {5, A(0x1230), -1}},
      {"KO_MPI_VENC_ReleaseStream", Module::kVenc, "KoMpiVencReleaseStream", Null("vencReleaseStreamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_ReleaseStream(6, P<koVENC_STREAM_S>(0x1240)); }, {6, A(0x1240)}},
      {"KO_MPI_VENC_SendFrame", Module::kVenc, "KoMpiVencSendFrame", Null("vencSendFrameFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SendFrame(7, P<koVIDEO_FRAME_INFO_S>(0x1250), 20); },
       {7, A(0x1250), 20}},
      {"KO_MPI_VENC_SendJpegeFrame", Module::kVenc, "KoMpiVencSendJpegeFrameV2", Null("vencSendJpegeFrameV2FunPtr_"),
       true,
       [](Wrappers& w) {
         // The symbol behind this method carries a V2 suffix that the method's own name lacks.
         // Arming or looking up the name without the suffix would miss the call.
         return w.venc.KO_MPI_VENC_SendJpegeFrame(8, P<koVIDEO_FRAME_INFO_S>(0x1260), P<koIMAGE_STREAM_S>(0x1270), -1);
       },
       {8, A(0x1260), A(0x1270), -1}},
      {"KO_MPI_VENC_RequestIDR", Module::kVenc, "KoMpiVencRequestIDR", Null("vencRequestIDRFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_RequestIDR(9, KO_BOOL(1)); }, {9, 1}},
      {"KO_MPI_VENC_SetModParam", Module::kVenc, "KoMpiVencSetModParam", Null("vencSetModParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SetModParam(P<koVENC_MODPARAM_S>(0x1280)); }, {A(0x1280)}},
      {"KO_MPI_VENC_GetModParam", Module::kVenc, "KoMpiVencGetModParam", Null("vencGetModParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_GetModParam(P<koVENC_MODPARAM_S>(0x1290)); }, {A(0x1290)}},
      {"KO_MPI_VENC_GetFd", Module::kVenc, "KoMpiVencGetFd", Null("vencGetFdFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_GetFd(10); }, {10}},
      {"KO_MPI_VENC_CloseFd", Module::kVenc, "KoMpiVencCloseFd", Null("vencCloseFdFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_CloseFd(11); }, {11}},
      {"KO_MPI_VENC_SetChnParam", Module::kVenc, "KoMpiVencSetChnParam", Null("vencSetChnParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SetChnParam(12, P<koVENC_CHN_PARAM_S>(0x12A0)); },
       {12, A(0x12A0)}},
      {"ko_mpi_venc_get_chn_param", Module::kVenc, "KoMpiVencGetChnParam", Null("vencGetChnParamFunPtr_"), false,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_chn_param(13, P<ko_venc_chn_param>(0x12B0)); },
       {13, A(0x12B0)}},
      {"KO_MPI_VENC_SetJpegParam", Module::kVenc, "KoMpiVencSetJpegParam", Null("vencSetJpegParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SetJpegParam(14, P<koVENC_JPEG_PARAM_S>(0x12C0)); },
       {14, A(0x12C0)}},
      {"KO_MPI_VENC_GetJpegParam", Module::kVenc, "KoMpiVencGetJpegParam", Null("vencGetJpegParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_GetJpegParam(15, P<koVENC_JPEG_PARAM_S>(0x12D0)); },
       {15, A(0x12D0)}},
      {"KO_MPI_VENC_SetJpegHuffmanParam", Module::kVenc, "KoMpiVencSetJpegHuffmanParam",
       Null("vencSetJpegHuffmanParam_"), true,
       [](Wrappers& w) {
         // As in the row that reads these parameters back, the member named in the expected log
         // text has no "FunPtr" in it. That is how the wrapper reports it.
         return w.venc.KO_MPI_VENC_SetJpegHuffmanParam(16, P<koVENC_JPEG_HUFFMAN_PARAM_S>(0x12E0));
       },
       {16, A(0x12E0)}},
      {"KO_MPI_VENC_GetJpegHuffmanParam", Module::kVenc, "KoMpiVencGetJpegHuffmanParam",
       Null("vencGetJpegHuffmanParam_"), true,
       [](Wrappers& w) {
         return w.venc.KO_MPI_VENC_GetJpegHuffmanParam(17, P<koVENC_JPEG_HUFFMAN_PARAM_S>(0x12F0));
       },
       {17, A(0x12F0)}},
      {"KO_MPI_VENC_CompactJpegTables", Module::kVenc, "KoMpiVencCompactJpegTables", Null("vencCompactJpegTables_"),
       true, [](Wrappers& w) { return w.venc.KO_MPI_VENC_CompactJpegTables(18, 3, KO_BOOL(0)); }, {18, 3, 0}},
      {"KO_MPI_VENC_SetSceneMode", Module::kVenc, "KoMpiVencSetSceneMode", Null("vencSetSceneModeFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SetSceneMode(19, koVENC_SCENE_MODE_E(2)); }, {19, 2}},
      {"KO_MPI_VENC_SetRcParam", Module::kVenc, "KoMpiVencSetRcParam", Null("vencSetRcParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_SetRcParam(20, P<koVENC_RC_PARAM_S>(0x1300)); }, {20, A(0x1300)}},
      {"KO_MPI_VENC_GetRcParam", Module::kVenc, "KoMpiVencGetRcParam", Null("vencGetRcParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.KO_MPI_VENC_GetRcParam(21, P<koVENC_RC_PARAM_S>(0x1310)); }, {21, A(0x1310)}},
      {"ko_mpi_venc_set_roi_attr", Module::kVenc, "KoMpiVencSetRoiAttr", Null("vencSetRoiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_roi_attr(22, P<ko_venc_roi_attr>(0x1320)); }, {22, A(0x1320)}},
      {"ko_mpi_venc_get_roi_attr", Module::kVenc, "KoMpiVencGetRoiAttr", Null("vencGetRoiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_roi_attr(23, 4, P<ko_venc_roi_attr>(0x1330)); },
       {23, 4, A(0x1330)}},
      {"ko_mpi_venc_set_ref_param", Module::kVenc, "KoMpiVencSetRefParam", Null("vencSetRefParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_ref_param(24, P<ko_venc_ref_param>(0x1340)); },
       {24, A(0x1340)}},
      {"ko_mpi_venc_get_ref_param", Module::kVenc, "KoMpiVencGetRefParam", Null("vencGetRefParamFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_ref_param(25, P<ko_venc_ref_param>(0x1350)); },
       {25, A(0x1350)}},
      {"ko_mpi_venc_get_scene_mode", Module::kVenc, "KoMpiVencGetSceneMode", Null("vencGetSceneModeFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_scene_mode(26, P<ko_venc_scene_mode>(0x1360)); },
       {26, A(0x1360)}},
      {"ko_mpi_venc_set_h264_vui", Module::kVenc, "KoMpiVencSetH264Vui", Null("vencSetH264VuiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_h264_vui(27, P<ko_venc_h264_vui>(0x1370)); }, {27, A(0x1370)}},
      {"ko_mpi_venc_get_h264_vui", Module::kVenc, "KoMpiVencGetH264Vui", Null("vencGetH264VuiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_h264_vui(28, P<ko_venc_h264_vui>(0x1380)); }, {28, A(0x1380)}},
      {"ko_mpi_venc_set_h265_vui", Module::kVenc, "KoMpiVencSetH265Vui", Null("vencSetH265VuiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_h265_vui(29, P<ko_venc_h265_vui>(0x1390)); }, {29, A(0x1390)}},
      {"ko_mpi_venc_get_h265_vui", Module::kVenc, "KoMpiVencGetH265Vui", Null("vencGetH265VuiFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_h265_vui(30, P<ko_venc_h265_vui>(0x13A0)); }, {30, A(0x13A0)}},
      {"ko_mpi_venc_set_cu_pred", Module::kVenc, "KoMpiVencSetCuPred", Null("vencSetCuPredFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_cu_pred(31, P<ko_venc_cu_prediction>(0x13B0)); },
       {31, A(0x13B0)}},
      {"ko_mpi_venc_get_cu_pred", Module::kVenc, "KoMpiVencGetCuPred", Null("vencGetCuPredFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_cu_pred(32, P<ko_venc_cu_prediction>(0x13C0)); },
       {32, A(0x13C0)}},
      {"ko_mpi_venc_set_intra_refresh", Module::kVenc, "KoMpiVencSetIntraRefresh", Null("vencSetIntraRefreshFunPtr_"),
       true, [](Wrappers& w) { return w.venc.ko_mpi_venc_set_intra_refresh(33, P<ko_venc_intra_refresh>(0x13D0)); },
       {33, A(0x13D0)}},
      {"ko_mpi_venc_get_intra_refresh", Module::kVenc, "KoMpiVencGetIntraRefresh", Null("vencGetIntraRefreshFunPtr_"),
       true, [](Wrappers& w) { return w.venc.ko_mpi_venc_get_intra_refresh(34, P<ko_venc_intra_refresh>(0x13E0)); },
       {34, A(0x13E0)}},
      {"ko_mpi_venc_set_chn_attr", Module::kVenc, "KoMpiVencSetChnAttr", Null("vencSetChnAttrFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_set_chn_attr(35, P<ko_venc_chn_attr>(0x13F0)); }, {35, A(0x13F0)}},
      {"ko_mpi_venc_get_chn_attr", Module::kVenc, "KoMpiVencGetChnAttr", Null("vencGetChnAttrFunPtr_"), true,
       [](Wrappers& w) { return w.venc.ko_mpi_venc_get_chn_attr(36, P<ko_venc_chn_attr>(0x1400)); }, {36, A(0x1400)}},
      // Vision: no argument is checked, out-of-range ones included.
      {"KO_MPI_VPC_CreateChn", Module::kVpc, "KoMpiVpcCreateChn", "ko_mpi_vpc_create_chn is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_CreateChn(1000, P<koVPC_CHN_ATTR_S>(0x2010)); }, {1000, A(0x2010)}},
      {"KO_MPI_VPC_DestroyChn", Module::kVpc, "KoMpiVpcDestroyChn", "ko_mpi_vpc_desstroy_chn is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_DestroyChn(-7); }, {-7}},
      {"KO_MPI_VPC_SysCreateChn", Module::kVpc, "KoMpiVpcSysCreateChn", "ko_mpi_vpc_sys_create_chn is not supported",
       true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_SysCreateChn(P<int32_t>(0x2020), P<koVPC_CHN_ATTR_S>(0x2030)); },
       {A(0x2020), A(0x2030)}},
      {"KO_MPI_VPC_Resize", Module::kVpc, "KoMpiVpcResize", "ko_mpi_vpc_resize is not supported", true,
       [](Wrappers& w) {
         // The two factors differ, so swapping them is noticed, and they are compared as bits: 0.5
         // as 0x3FE0000000000000 and 1.25 as 0x3FF4000000000000. The final -5 shows that negative
         // values other than -1 are passed on too.
         return w.vpc.KO_MPI_VPC_Resize(2, P<koVPC_PIC_INFO>(0x2040), P<koVPC_PIC_INFO>(0x2050), 0.5, 1.25, 3,
                                        P<uint32_t>(0x2060), -5);
       },
       {2, A(0x2040), A(0x2050), Bits(0.5), Bits(1.25), 3, A(0x2060), -5}},
      {"KO_MPI_VPC_Crop", Module::kVpc, "KoMpiVpcCrop", "ko_mpi_vpc_crop is not supported", true,
       [](Wrappers& w) {
         // A count of 256 must go through as it is. The wrapper applies no limit of its own and
         // leaves the judgement to the adapter.
         return w.vpc.KO_MPI_VPC_Crop(3, P<koVPC_PIC_INFO>(0x2070), P<koVPC_CROP_INFO>(0x2080), 256,
                                      P<uint32_t>(0x2090), 0);
       },
       {3, A(0x2070), A(0x2080), 256, A(0x2090), 0}},
      {"KO_MPI_VPC_CropResize", Module::kVpc, "KoMpiVpcCropResize", "ko_mpi_vpc_crop_resize is not supported", true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_CropResize(4, P<koVPC_PIC_INFO>(0x20A0), P<koVPC_CROP_RESIZE_REGION>(0x20B0), 2,
                                            P<uint32_t>(0x20C0), 100);
       },
       {4, A(0x20A0), A(0x20B0), 2, A(0x20C0), 100}},
      {"KO_MPI_VPC_CropResizePaste", Module::kVpc, "KoMpiVpcCropResizePaste",
       "ko_mpi_vpc_crop_resize_paste is not supported", true,
       [](Wrappers& w) {
         // This and the next operation differ by one word in their names and take arguments of the
         // same shape. Their different symbols and region types are what keep the two rows apart.
         return w.vpc.KO_MPI_VPC_CropResizePaste(5, P<koVPC_PIC_INFO>(0x20D0),
                                                 P<koVPC_CROP_RESIZE_PASTE_REGION>(0x20E0), 3, P<uint32_t>(0x20F0),
                                                 -1);
       },
       {5, A(0x20D0), A(0x20E0), 3, A(0x20F0), -1}},
      {"KO_MPI_VPC_CropResizeResizePaste", Module::kVpc, "KoMpiVpcCropResizeResizePaste",
       "ko_mpi_vpc_crop_resize_resize_paste is not supported", true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_CropResizeResizePaste(6, P<koVPC_PIC_INFO>(0x2100),
                                                       P<koVPC_CROP_RESIZE_RESIZE_PASTE_REGION>(0x2110), 4,
                                                       P<uint32_t>(0x2120), 7);
       },
       {6, A(0x2100), A(0x2110), 4, A(0x2120), 7}},
      {"KO_MPI_VPC_ConvertColor", Module::kVpc, "KoMpiVpcConvertColor", "ko_mpi_vpc_convert_color is not supported",
       true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_ConvertColor(7, P<koVPC_PIC_INFO>(0x2130), P<koVPC_PIC_INFO>(0x2140),
                                              P<uint32_t>(0x2150), 8);
       },
       {7, A(0x2130), A(0x2140), A(0x2150), 8}},
      {"KO_MPI_VPC_ConvertColorV2", Module::kVpc, "KoMpiVpcConvertColorV2",
       "ko_mpi_vpc_convert_color_v2 is not supported", true,
       [](Wrappers& w) {
         // Compared with the first version this call has one pointer more, to a VPC_CSC_CONF,
         // between the destination picture and the uint32_t pointer. Six values are therefore
         // expected instead of five.
         return w.vpc.KO_MPI_VPC_ConvertColorV2(8, P<koVPC_PIC_INFO>(0x2160), P<koVPC_PIC_INFO>(0x2170),
                                                P<VPC_CSC_CONF>(0x2180), P<uint32_t>(0x2190), 9);
       },
       {8, A(0x2160), A(0x2170), A(0x2180), A(0x2190), 9}},
      {"KO_MPI_VPC_GetProcessResult", Module::kVpc, "KoMpiVpcGetProcessResult",
       "ko_mpi_vpc_get_process_result is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_GetProcessResult(9, 0xFFFFFFFFu, -2); }, {9, 0xFFFFFFFF, -2}},
      {"KO_MPI_VPC_CropResizeMakeBorder", Module::kVpc, "KoMpiVpcCropResizeMakeBorder",
       "ko_mpi_vpc_crop_resize_make_border is not supported", true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_CropResizeMakeBorder(10, P<koVPC_PIC_INFO>(0x21A0),
                                                      P<koVPC_CROP_RESIZE_BORDER_REGION>(0x21B0), 5,
                                                      P<uint32_t>(0x21C0), 10);
       },
       {10, A(0x21A0), A(0x21B0), 5, A(0x21C0), 10}},
      {"KO_MPI_VPC_ConvertColor2Yuv420", Module::kVpc, "KoMpiVpcConvertColor2Yuv420",
       "ko_mpi_vpc_convert_color_to_yuv420 is not supported", true,
       [](Wrappers& w) {
         // The reason text says "to_yuv420" where the method says "2Yuv420". The texts are fixed
         // strings in the wrapper and cannot be derived from the method names, so copy them when
         // adding a row and do not construct them.
         return w.vpc.KO_MPI_VPC_ConvertColor2Yuv420(11, P<koVPC_PIC_INFO>(0x21D0), P<koVPC_PIC_INFO>(0x21E0),
                                                     P<uint32_t>(0x21F0), 11);
       },
       {11, A(0x21D0), A(0x21E0), A(0x21F0), 11}},
      {"KO_MPI_VPC_CopyMakeBorder", Module::kVpc, "KoMpiVpcCopyMakeBorder",
       "ko_mpi_vpc_copy_make_border is not supported", true,
       [](Wrappers& w) {
         // Six arguments go in but five values are expected: the border is passed by reference and
         // is checked through its bytes. Since the pattern fills the structure, a wrapper that
         // forwarded a default or partly copied one would not match.
         return w.vpc.KO_MPI_VPC_CopyMakeBorder(12, P<koVPC_PIC_INFO>(0x2200), P<koVPC_PIC_INFO>(0x2210), Border(),
                                                P<uint32_t>(0x2220), 12);
       },
       {12, A(0x2200), A(0x2210), A(0x2220), 12}, ovra_test::BytesOf(Border())},
      {"KO_MPI_VPC_CalcHist", Module::kVpc, "KoMpiVpcCalcHist", "ko_mpi_vpc_calc_hist is not supported", true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_CalcHist(13, P<koVPC_PIC_INFO>(0x2230), P<VPC_HISTOGRAM_CONFIG_S>(0x2240),
                                          P<uint32_t>(0x2250), 13);
       },
       {13, A(0x2230), A(0x2240), A(0x2250), 13}},
      {"KO_MPI_VPC_PyrDown", Module::kVpc, "KoMpiVpcPyrDown", "ko_mpi_vpc_pyrdown is not supported", true,
       [filter](Wrappers& w) {
         // Nine arguments give eight recorded values plus the border's bytes. The filter is
         // recorded as the address of its first row, 0x1500, so the wrapper must pass the caller's
         // array on and not a copy of it.
         return w.vpc.KO_MPI_VPC_PyrDown(14, P<koVPC_PIC_INFO>(0x2260), P<koVPC_PIC_INFO>(0x2270), 3, filter, 0xFFFF,
                                         Border(), P<uint32_t>(0x2280), 14);
       },
       {14, A(0x2260), A(0x2270), 3, A(0x1500), 0xFFFF, A(0x2280), 14}, ovra_test::BytesOf(Border())},
      {"KO_MPI_VPC_BatchCropResizePaste", Module::kVpc, "KoMpiVpcBatchCropResizePaste",
       "ko_mpi_vpc_batch_crop_resize_paste is not supported", true,
       [pics, counts](Wrappers& w) {
         // Both arrays, the pictures and the counts, are expected as bare addresses on either side
         // of the region pointer. A wrapper that added up the counts or checked the entries would
         // have to read memory that is not there.
         return w.vpc.KO_MPI_VPC_BatchCropResizePaste(15, pics, 2, P<koVPC_CROP_RESIZE_PASTE_REGION>(0x2290), counts,
                                                      P<uint32_t>(0x22A0), 15);
       },
       {15, A(0x1600), 2, A(0x2290), A(0x1700), A(0x22A0), 15}},
      {"KO_MPI_VPC_BatchCropResizeMakeBorder", Module::kVpc, "KoMpiVpcBatchCropResizeMakeBorder",
       "ko_mpi_vpc_batch_crop_resize_make_border is not supported", true,
       [pics, counts](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_BatchCropResizeMakeBorder(16, pics, 3, P<koVPC_CROP_RESIZE_BORDER_REGION>(0x22B0),
                                                           counts, P<uint32_t>(0x22C0), 16);
       },
       {16, A(0x1600), 3, A(0x22B0), A(0x1700), A(0x22C0), 16}},
      {"KO_MPI_VPC_EqualizeHist", Module::kVpc, "KoMpiVpcEqualizeHist", "ko_mpi_vpc_equalize_hist is not supported",
       true,
       [](Wrappers& w) {
         return w.vpc.KO_MPI_VPC_EqualizeHist(17, P<koVPC_PIC_INFO>(0x22D0), P<koVPC_PIC_INFO>(0x22E0),
                                              P<VPC_LUT_REMAP>(0x22F0), P<uint32_t>(0x2300), 17);
       },
       {17, A(0x22D0), A(0x22E0), A(0x22F0), A(0x2300), 17}},
      {"KO_MPI_VPC_Set_Roundview_Stitch_Param", Module::kVpc, "KoMpiVpcSetRoundviewStitchParam",
       "ko_mpi_vpc_set_roundview_stitching_param is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_Set_Roundview_Stitch_Param(18, P<KO_ROUNDVIEW_STITCH_PARA>(0x2310)); },
       {18, A(0x2310)}},
      {"KO_MPI_VPC_Get_Roundview_Stitch_Param", Module::kVpc, "KoMpiVpcGetRoundviewStitchParam",
       "ko_mpi_vpc_get_roundview_stitching_param is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_Get_Roundview_Stitch_Param(19, P<KO_ROUNDVIEW_STITCH_PARA>(0x2320)); },
       {19, A(0x2320)}},
      {"KO_MPI_VPC_Roundview_Stitching", Module::kVpc, "KoMpiVpcRoundviewStitching",
       "ko_mpi_vpc_roundview_stitching is not supported", true,
       [](Wrappers& w) {
         // Method, symbol and reason text each spell this operation in their own way. The symbol
         // decides which adapter call is armed, and the other two matter only to the checks on a
         // missing symbol.
         return w.vpc.KO_MPI_VPC_Roundview_Stitching(20, P<KO_ROUNDVIEW_STITCH_PIC_PARA>(0x2330), P<uint32_t>(0x2340),
                                                     20);
       },
       {20, A(0x2330), A(0x2340), 20}},
      {"KO_MPI_VPC_Set_Chn_Workspace", Module::kVpc, "KoMpiSetChnWorkspace",
       "ko_mpi_vpc_set_chn_workspace is not supported", true,
       [](Wrappers& w) { return w.vpc.KO_MPI_VPC_Set_Chn_Workspace(21, P<KO_VPC_WORKSPACE_PARAM>(0x2350), 6); },
       {21, A(0x2350), 6}},
      {"ko_mpi_vpc_get_lut_mem_size", Module::kVpc, "KoMpiVpcGetLutMemSize",
       "ko_mpi_vpc_get_lut_mem_size is not supported", true,
       [](Wrappers& w) { return w.vpc.ko_mpi_vpc_get_lut_mem_size(4096, 2160, P<uint32_t>(0x2360)); },
       {4096, 2160, A(0x2360)}},
      {"ko_mpi_vpc_get_affine_lut", Module::kVpc, "KoMpiVpcGetAffineLut", "ko_mpi_vpc_get_affine_lut is not supported",
       true,
       [](Wrappers& w) {
         // The table builders take no channel, so the recorded values begin with a pointer. The
         // count in the middle is 1 here and 2 in the perspective row, which has the same
         // signature.
         return w.vpc.ko_mpi_vpc_get_affine_lut(P<ko_point_pair_info>(0x2370), 1, P<ko_remap_lut>(0x2380));
       },
       {A(0x2370), 1, A(0x2380)}},
      {"ko_mpi_vpc_get_perspective_lut", Module::kVpc, "KoMpiVpcGetPerspectiveLut",
       "ko_mpi_vpc_get_perspective_lut is not supported", true,
       [](Wrappers& w) {
         return w.vpc.ko_mpi_vpc_get_perspective_lut(P<ko_point_pair_info>(0x2390), 2, P<ko_remap_lut>(0x23A0));
       },
       {A(0x2390), 2, A(0x23A0)}},
      {"KO_MPI_VPC_Get_Remap_Lut", Module::kVpc, "KoMpiVpcGetRemapLut", "ko_mpi_vpc_get_lut_remap is not supported!",
       true, [](Wrappers& w) { return w.vpc.KO_MPI_VPC_Get_Remap_Lut(P<KO_MAP_PARAM>(0x23B0), P<KO_REMAP_LUT>(0x23C0)); },
       {A(0x23B0), A(0x23C0)}},
      {"ko_mpi_vpc_lut_remap", Module::kVpc, "KoMpiVpcLutRemap", "ko_mpi_vpc_lut_remap is not supported", true,
       [](Wrappers& w) {
         // Unlike the two calls that build a table, this one does take a channel, 22, as its first
         // argument, so its values follow the pattern of the picture operations.
         return w.vpc.ko_mpi_vpc_lut_remap(22, P<ko_warp_transform_param>(0x23D0), P<ko_remap_lut>(0x23E0),
                                           P<uint32_t>(0x23F0), 22);
       },
       {22, A(0x23D0), A(0x23E0), A(0x23F0), 22}},
      // System.
      {"KO_MPI_SYS_Init", Module::kSys, "KoMpiSysInit", Null("sysInitFunPtr_"), false,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_Init(); }, {}},
      {"KO_MPI_SYS_Exit", Module::kSys, "KoMpiSysExit", Null("sysExitFunPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_Exit(); }, {}},
      {"KO_MPI_OvraMalloc", Module::kSys, "KoMpiOvraMalloc", Null("sysOvraMallocFunPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_OvraMalloc(1, P<void*>(0x3010), 1ull << 33); },
       {1, A(0x3010), int64_t{1} << 33}},
      {"KO_MPI_OvraMalloc_With_Flag", Module::kSys, "KoMpiOvraMalloc", Null("sysOvraMallocFunPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_OvraMalloc_With_Flag(2, P<void*>(0x3020), 64, 0xFFFFFFFFFFFFFFFFull); },
       {2, A(0x3020), 64}},
      {"KO_MPI_OvraFree", Module::kSys, "KoMpiOvraFree", Null("sysOvraFreeFunPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_OvraFree(P<void>(0x3030)); }, {A(0x3030)}},
      {"KO_MPI_SYS_CreateEpoll", Module::kSys, "KoMpiSysCreateEpoll", Null("sysCreateEpollPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_CreateEpoll(-3, P<int32_t>(0x3040)); }, {-3, A(0x3040)}},
      {"KO_MPI_SYS_CtlEpoll", Module::kSys, "KoMpiSysCtlEpoll", Null("sysCtlEpollPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_CtlEpoll(4, 1, 5, P<koOVRA_EPOLL_EVENT_S>(0x3050)); },
       {4, 1, 5, A(0x3050)}},
      {"KO_MPI_SYS_WaitEpoll", Module::kSys, "KoMpiSysWaitEpoll", Null("sysWaitEpollPtr_"), true,
       [](Wrappers& w) {
         // Two plain integers stand side by side between the pointers. 16 and -1 are different
         // enough to reveal an exchange, and -1 must again keep its sign.
         return w.sys.KO_MPI_SYS_WaitEpoll(6, P<koOVRA_EPOLL_EVENT_S>(0x3060), 16, -1, P<int32_t>(0x3070));
       },
       {6, A(0x3060), 16, -1, A(0x3070)}},
      {"KO_MPI_SYS_CloseEpoll", Module::kSys, "KoMpiSysCloseEpoll", Null("sysCloseEpollPtr_"), true,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_CloseEpoll(7); }, {7}},
      {"KO_MPI_SYS_SetChnCscMatrix", Module::kSys, "KoMpiSysSetChnCscMatrix", Null("sysSetChnCscMatrixFunPtr_"), true,
       [](Wrappers& w) {
         // The matrix is an enumerator passed by value here, recorded as 100, whereas the matching
         // getter takes a pointer to it and is recorded with an address.
         return w.sys.KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E(5), 8, koCSC_MATRIX_E(100), P<koCSC_COEFFICIENT_S>(0x3080));
       },
       {5, 8, 100, A(0x3080)}},
      {"KO_MPI_SYS_GetChnCscMatrix", Module::kSys, "KoMpiSysGetChnCscMatrix", Null("sysGetChnCscMatrixFunPtr_"), true,
       [](Wrappers& w) {
         return w.sys.KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E(7), 9, P<koCSC_MATRIX_E>(0x3090),
                                                 P<koCSC_COEFFICIENT_S>(0x30A0));
       },
       {7, 9, A(0x3090), A(0x30A0)}},
      {"KO_MPI_SYS_GetChipType", Module::kSys, "KoMpiSysGetChipType", "ko_mpi_sys_get_chip_type is not support", true,
       [](Wrappers& w) { return w.sys.KO_MPI_SYS_GetChipType(P<uint32_t>(0x30B0)); }, {A(0x30B0)}},
      {"ko_mpi_sys_bind", Module::kSys, "KoMpiSysBind", Null("sysBindFunPtr_"), true,
       [](Wrappers& w) { return w.sys.ko_mpi_sys_bind(P<ko_mpp_chn>(0x30C0), P<ko_mpp_chn>(0x30D0)); },
       {A(0x30C0), A(0x30D0)}},
      {"ko_mpi_sys_unbind", Module::kSys, "KoMpiSysUnBind", Null("sysUnBindFunPtr_"), true,
       [](Wrappers& w) { return w.sys.ko_mpi_sys_unbind(P<ko_mpp_chn>(0x30E0), P<ko_mpp_chn>(0x30F0)); },
       {A(0x30E0), A(0x30F0)}},
      // Overlay regions: never the hook.
      {"ko_mpi_rgn_create", Module::kRegion, "ko_mpi_rgn_create", "ko_mpi_rgn_create is not supported", false,
       [](Wrappers& w) { return w.region.ko_mpi_rgn_create(0xFFFFFFFFu, P<ko_rgn_attr>(0x4010)); },
       {0xFFFFFFFF, A(0x4010)}},
      {"ko_mpi_rgn_destroy", Module::kRegion, "ko_mpi_rgn_destroy", "ko_mpi_rgn_destroy is not supported", false,
       [](Wrappers& w) { return w.region.ko_mpi_rgn_destroy(1); }, {1}},
      {"ko_mpi_rgn_attach_to_chn", Module::kRegion, "ko_mpi_rgn_attach_to_chn",
       "ko_mpi_rgn_attach_to_chn is not supported", false,
       [](Wrappers& w) {
         // Both pointers follow the handle, channel first and attributes second. The two
         // display-attribute operations below have this same shape, so their own symbols and
         // addresses are needed to tell the three apart.
         return w.region.ko_mpi_rgn_attach_to_chn(2, P<ko_mpp_chn>(0x4020), P<ko_rgn_chn_attr>(0x4030));
       },
       {2, A(0x4020), A(0x4030)}},
      {"ko_mpi_rgn_detach_from_chn", Module::kRegion, "ko_mpi_rgn_detach_from_chn",
       "ko_mpi_rgn_detach_from_chn is not supported", false,
       [](Wrappers& w) { return w.region.ko_mpi_rgn_detach_from_chn(3, P<ko_mpp_chn>(0x4040)); }, {3, A(0x4040)}},
      {"ko_mpi_rgn_set_display_attr", Module::kRegion, "ko_mpi_rgn_set_display_attr",
       "ko_mpi_rgn_set_display_attr is not supported", false,
       [](Wrappers& w) {
         return w.region.ko_mpi_rgn_set_display_attr(4, P<ko_mpp_chn>(0x4050), P<ko_rgn_chn_attr>(0x4060));
       },
       {4, A(0x4050), A(0x4060)}},
      {"ko_mpi_rgn_get_display_attr", Module::kRegion, "ko_mpi_rgn_get_display_attr",
       "ko_mpi_rgn_get_display_attr is not supported", false,
       [](Wrappers& w) {
         return w.region.ko_mpi_rgn_get_display_attr(5, P<ko_mpp_chn>(0x4070), P<ko_rgn_chn_attr>(0x4080));
       },
       {5, A(0x4070), A(0x4080)}},
      {"ko_mpi_rgn_get_canvas_info", Module::kRegion, "ko_mpi_rgn_get_canvas_info",
       "ko_mpi_rgn_get_canvas_info is not supported", false,
       [](Wrappers& w) { return w.region.ko_mpi_rgn_get_canvas_info(6, P<ko_rgn_canvas_info>(0x4090)); },
       {6, A(0x4090)}},
      {"ko_mpi_rgn_update_canvas", Module::kRegion, "ko_mpi_rgn_update_canvas",
       "ko_mpi_rgn_update_canvas is not supported", false,
       [](Wrappers& w) { return w.region.ko_mpi_rgn_update_canvas(7); }, {7}},
  };
}

// clang-format on

class AdapterWrapperDevTest : public ovra_test::SimTest {
 protected:
  // The base class sets up the simulator before the chip is chosen. Choosing it here also means
  // that chip type 2 is in force before a test body constructs its first wrapper. A test that
  // needs another type calls UseChip again before building its own wrappers.
  void SetUp() override {
    SimTest::SetUp();
    ovra_test::UseChip(2, 0);
  }
  // Tests leave devices such as 3 or 1123 selected on this thread, and the next test may run on
  // the same one. The device is put back before the base class takes the simulator down.
  void TearDown() override {
    taven_sim::SetCurrentDevice(0);
    SimTest::TearDown();
  }
};

// What every operation does with the build found: the main table.
TEST_F(AdapterWrapperDevTest, EveryOperationFollowsTheBinding) {
  // Built once, outside the loop, so that binding happens a single time. Whatever it logs is
  // dropped by the first ResetCaptures below; building a set per row after the reset would mix
  // binding messages into the row's own.
  auto wrappers = std::make_unique<Wrappers>();
  // The value must not be 0. With device 0 selected, a hook that wrongly passed the current device
  // could not be told from one that passes the constant 0.
  taven_sim::SetCurrentDevice(3);  // chip type 2 tells the adapter device 0 whatever the current one
  const std::vector<Op> ops = Operations();
  // Gives the rows different statuses: 28672 for the first, 28673 for the second, and so on. A
  // result left over from another row therefore cannot pass for this one. The row with the fixed
  // negative status does not use up a number.
  int32_t next = 0x7000;
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    // The checks below compare whole lists of logs, calls and reports, so anything left from the
    // previous row would make this one fail.
    taven_sim::ResetCaptures();
    const ModuleCodes codes = CodesOf(op.module);
    // Negative descriptors, non-zero successes and values outside the media
    // codes all come back unchanged.
    const int32_t armed = std::string(op.symbol) == "KoMpiVdecGetFd" ? -3 : next++;
    // Arms one call of the symbol and must come before the operation runs. It is done even where
    // the build lacks the symbol: there the expected answer is the module's own code, so the armed
    // number coming back would be a failure as well.
    taven_sim::FailCalls(op.symbol, 1, armed);
    const uint32_t result = op.call(*wrappers);
    // Tested before the hook because the wrapper has to check its function pointer first. In the
    // "lacks_one_nosym" build the descriptor getter has neither its symbol nor the setter, and the
    // answer must be 0xA0058008, not the hook's 0xA0058015.
    if (AdapterLacks(op.symbol)) {
      EXPECT_EQ(result, codes.notSupported);
      // Only the vision wrapper also files a report for the user. It wraps the reason in a
      // sentence for the log and passes the bare reason to the report, and both must come from the
      // same text.
      if (op.module == Module::kVpc) {
        EXPECT_EQ(LogMessages(), std::vector<std::string>{"The operation not supported. Reason: " + op.missing});
        const taven_sim::Report report = ovra_test::OnlyReport();
        EXPECT_EQ(report.code, "EN0004");
        EXPECT_EQ(ovra_test::KeyValues(report), std::vector<std::string>{"reason=" + op.missing});
        // The function field names the operation itself.
        EXPECT_NE(ovra_test::LogTexts()[0].find(std::string("[") + op.name + ":"), std::string::npos);
      } else {
        EXPECT_EQ(LogMessages(), std::vector<std::string>{op.missing});
        EXPECT_TRUE(taven_sim::Reports().empty());
      }
      // An empty call list together with a setter count of 0 shows that the wrapper gave up before
      // touching the adapter, so the device the adapter had selected stays as it was.
      EXPECT_TRUE(taven_sim::Calls(op.symbol).empty());
      EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
    } else if (op.hook && !AdapterSetsDevice()) {
      // Reached when the library exports the operation but not the setter. Operations without a
      // hook do not come here, even in such a build, and are expected to be forwarded below.
      EXPECT_EQ(result, codes.hookFailed);
      // Cause first, consequence second: the hook logs why it failed, then the caller that it did.
      // Only lines of error level are compared here.
      EXPECT_EQ(LogMessages(DLOG_ERROR),
                (std::vector<std::string>{"SysSetDeviceIdFunPtr_ is nullptr", "Ovra Set DeviceId fail"}));
      EXPECT_TRUE(taven_sim::Calls(op.symbol).empty());
      EXPECT_TRUE(taven_sim::Reports().empty());
    } else {
      // The cast repeats the conversion made by Op::call, so the negative descriptor is compared
      // as 4294967293 on both sides. The other armed values are positive and do not change.
      EXPECT_EQ(result, static_cast<uint32_t>(armed));
      const std::vector<taven_sim::Call> calls = taven_sim::Calls(op.symbol);
      // Must stop the test when it fails, because the lines below index the first call. It ends
      // the loop too, so the rows after a failing one are not run. More than one call would mean
      // that the wrapper repeated the operation.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, op.args);
      // Holds for rows without a structure as well: their expected bytes are empty, so an adapter
      // call that recorded some would fail.
      EXPECT_EQ(calls[0].bytes, op.bytes);
      // Calls of the setter are fetched apart from those of the operation. That shows how often
      // the device was told and which one, though not that it was told before the operation ran.
      std::vector<taven_sim::Call> told = taven_sim::Calls("KoMpiSysSetDeviceId");
      if (op.hook) {
        ASSERT_EQ(told.size(), 1u);
        // Device 3 is selected on this thread, but 0 is expected, because chip type 2 does not use
        // the current device.
        EXPECT_EQ(told[0].args, std::vector<int64_t>{0});
      } else {
        // Applies to the region operations, the system init and the getter of the encode channel
        // parameters. A hook added to one of them in the wrapper would show up here.
        EXPECT_TRUE(told.empty());
      }
      // The armed status is not 0, yet nothing may be logged or reported. The wrapper hands the
      // status to its caller and leaves it to the caller to treat it as a failure.
      EXPECT_TRUE(taven_sim::Logs().empty());
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
}

// A device setter that refuses the device stops the call as a missing one
// does: the adapter would otherwise act on whichever device it had before.
TEST_F(AdapterWrapperDevTest, RefusedDeviceStopsEveryHookedCall) {
  // The test works by making the setter fail, which is impossible where it does not exist. The
  // main table covers that case.
  if (!AdapterSetsDevice()) GTEST_SKIP() << "the build has no device setter";
  auto wrappers = std::make_unique<Wrappers>();
  for (const Op& op : Operations()) {
    // Rows without a hook never call the setter, and rows whose symbol is missing return before
    // they would. In either case the armed refusal would not be reached and the expected code
    // would be wrong.
    if (!op.hook || AdapterLacks(op.symbol)) continue;
    SCOPED_TRACE(op.name);
    taven_sim::ResetCaptures();
    // Refuses once, with a status that reappears in the log text checked below. The operation
    // itself is not armed, since it must not be reached.
    taven_sim::FailCalls("KoMpiSysSetDeviceId", 1, 9);
    // The same code as for a missing setter, so a caller cannot tell the two apart by the result.
    // For the two size queries it is 0.
    EXPECT_EQ(op.call(*wrappers), CodesOf(op.module).hookFailed);
    // The first line differs from the one for a missing setter and carries the status, 9. The
    // second is the same in both cases.
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              (std::vector<std::string>{"KoMpiSysSetDeviceId fail, ret = 9", "Ovra Set DeviceId fail"}));
    // Exactly one attempt: the wrapper does not try again after a refusal. A second attempt would
    // no longer be refused, and the operation would then go ahead.
    EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId").size(), 1u);
    EXPECT_TRUE(taven_sim::Calls(op.symbol).empty());
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// Binding: one "dlopen fail" error per wrapper without the library, one
// warning per missing symbol (written by the wrapper's lookup function),
// nothing otherwise; construction always succeeds.
TEST_F(AdapterWrapperDevTest, BindingLogsPerWrapper) {
  // One row per wrapper with what its log lines must contain. The wrappers share no common type in
  // this test, so construction is held as a function.
  const struct {
    // Source file that the log line must name, compared together with the colon that follows it.
    const char* source;
    // Function named in the warning about a missing symbol. The error for a library that does not
    // open comes from LoadFunctions in all six wrappers, so this field is not used for it.
    const char* lookup;
    // Word that opens the warning text, as in "vdec function KoMpiVdecGetFd not load". It also
    // labels the row's failures.
    const char* module;
    // Must be the symbol of this wrapper that AdapterLacks lists as left out. If the two lists
    // drift apart, the test expects silence where the wrapper warns.
    const char* leftOut;
    // Constructs a wrapper and destroys it at once, so the captured lines cover its whole life.
    // Nothing but the binding is expected to write any.
    std::function<void()> build;
  } cases[] = {
      {"vdec_wrapper_dev.cpp", "VdecLoadFunc", "vdec", "KoMpiVdecGetFd", [] { ovra::VdecWrapperDev w; }},
      {"pngd_wrapper_dev.cpp", "LoadFunc", "pngd", "KoMpiPngdGetImageData", [] { ovra::PngdWrapperDev w; }},
      {"venc_wrapper_dev.cpp", "VencLoadFunc", "venc", "KoMpiVencSetRoiAttr", [] { ovra::VencWrapperDev w; }},
      {"vpc_wrapper_dev.cpp", "VpcLoadFunc", "vpc", "KoMpiSetChnWorkspace", [] { ovra::VpcWrapperDev w; }},
      {"sys_wrapper_dev.cpp", "SysLoadFunc", "sys", "KoMpiSysGetChipType", [] { ovra::SysWrapperDev w; }},
      {"region_wrapper_dev.cpp", "RegionLoadFunc", "region", "ko_mpi_rgn_update_canvas",
       [] { ovra::RegionWrapperDev w; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    taven_sim::ResetCaptures();
    // Comes right after the reset, so the lines read next belong to this one wrapper.
    c.build();
    // Keeps the whole lines, with the file and function in front of the message, because those
    // parts are checked too. MessageOf takes out the message where it is compared alone.
    const std::vector<std::string> lines = ovra_test::LogTexts();
    // A library that does not open gives a single error, not a warning for each function: the
    // lookups must not be attempted once opening has failed.
    if (!AdapterOpens()) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(taven_sim::Logs()[0].level, DLOG_ERROR);
      const std::string message = ovra_test::MessageOf(lines[0]);
      // Searching backwards from position 0 can only match at the very start, so this is a "starts
      // with" check. The text after the bracket is not fixed, apart from the library's name
      // checked next.
      EXPECT_EQ(message.rfind("dlopen fail: [", 0), 0u) << message;
      EXPECT_NE(message.find("libmpi_ovra_adapter.so"), std::string::npos) << message;
      EXPECT_NE(lines[0].find(std::string(c.source) + ":"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("[LoadFunctions:"), std::string::npos) << lines[0];
    } else if (AdapterLacks(c.leftOut)) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(taven_sim::Logs()[0].level, DLOG_WARN);
      // For the encode row this reads "venc function KoMpiVencSetRoiAttr not load".
      EXPECT_EQ(ovra_test::MessageOf(lines[0]), std::string(c.module) + " function " + c.leftOut + " not load");
      EXPECT_NE(lines[0].find(std::string(c.source) + ":"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(std::string("[") + c.lookup + ":"), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // The warning needs the warning level; the error does not.
    taven_sim::ResetCaptures();
    // Switched off for a second construction. With a symbol missing this turns the one warning
    // into no line at all, while the error for a missing library is still counted once.
    taven_sim::SetLogLevelEnabled(DLOG_WARN, false);
    // Builds the wrapper anew instead of reusing the first, as only construction binds. That the
    // error is expected again shows that a failed opening is reported for each new wrapper and not
    // once per process.
    c.build();
    EXPECT_EQ(taven_sim::Logs().size(), AdapterOpens() ? 0u : 1u);
    // Has to be undone inside the loop: the next row expects its warning and would otherwise find
    // no lines.
    taven_sim::SetLogLevelEnabled(DLOG_WARN, true);
  }
}

// Chip type 4 tells the adapter the calling thread's device, chip type 2
// device 0 (see the main table).
TEST_F(AdapterWrapperDevTest, HookTellsTheCurrentDeviceOnChipType4) {
  // Without the setter there would be no recorded device to look at, and both calls below would
  // fail instead of returning 0.
  if (!AdapterSetsDevice()) GTEST_SKIP() << "needs the set-device symbol";
  // Replaces the chip type chosen in SetUp and must come before the wrappers are constructed, so
  // that they see type 4 from the start.
  ovra_test::UseChip(4, 0);
  // Two different wrappers are used to show that the rule belongs to the hook and not to one
  // module. Both are built before a device is selected, so a device remembered at construction
  // would give the wrong numbers below.
  ovra::PngdWrapperDev pngd;
  ovra::VdecWrapperDev vdec;
  taven_sim::SetCurrentDevice(5);
  EXPECT_EQ(pngd.KO_MPI_PNGD_DestroyChn(1), 0u);
  // Changes the device between the calls, so the second one must look it up again. The large
  // number must arrive as it is, without being cut to a narrower type or reduced to some range.
  taven_sim::SetCurrentDevice(1123);
  EXPECT_EQ(vdec.KO_MPI_VDEC_ResetChn(2), 0);
  const std::vector<taven_sim::Call> told = taven_sim::Calls("KoMpiSysSetDeviceId");
  // Also shows that constructing the wrappers does not call the setter, because the captures are
  // not cleared in between. It guards the two indexed reads that follow.
  ASSERT_EQ(told.size(), 2u);
  // The records are in call order across both wrappers: 5 from the PNG call, then 1123 from the
  // decode call.
  EXPECT_EQ(told[0].args, std::vector<int64_t>{5});
  EXPECT_EQ(told[1].args, std::vector<int64_t>{1123});
}

}  // namespace
