// The source name and function that the scheduler's lines carry: a file's
// own name, the name a file declares for the unit it belongs to (the event
// processor's files, the data kernels), and the lines of the sub-steps that
// log on their own. One provoked line of each family.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_threads_process.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "managers/tcoresd_resource_limit.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model_err_process.h"
#include "tcore_exec_support.h"
#include "tcore_fixture.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventManager;
using TcoreSchedule::TcoreEventProcess;

event_info QueueEvent(uint32_t queueId) {
  event_info event{};
  event.subevent_id = queueId;
  return event;
}

// One provoked line: the sites of the captured lines of `level` that start
// with `message` must be `site` alone.
struct SiteCase {
  const char* name;
  std::function<void()> provoke;
  int level;
  std::string message;
  Site site;
};

void CheckSites(const std::vector<SiteCase>& cases) {
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    c.provoke();
    EXPECT_EQ(SitesOf(c.level, c.message), std::vector<Site>{c.site});
  }
}

class TcoreLogSiteTest : public TcoreTest {};

TEST_F(TcoreLogSiteTest, LinesCarryTheSourceNameAndFunctionOfTheirUnit) {
  const TcoreEventProcess& process = TcoreEventProcess::GetInstance();
  const TcoreSchedule::TcoreMsgSend& sender = TcoreSchedule::TcoreMsgSend::GetInstance();
  const char message[16] = {1};
  const tcore::TqskTsKernel noKernel{};
  const TcoreSchedule::RunContext ctx = KernelCtx(1, 2);
  CheckSites({
      {"compute process", [] { (void)TcoreSchedule::ComputeProcess::GetInstance().Start({}, 0, "", 0, 0,
                                                                                       tcore::TCORE_RUN_MODE_OFFLINE); },
       taven_sim::kError, "device vector is empty.", {"tcoresd_threads_process.cpp", "Start"}},
      {"memory cgroup", [] { (void)TcoreSchedule::AddToCgroup(3, 4); }, taven_sim::kInfo,
       "Not find add_tcore_tid_to_tasks.sh.", {"tcoresd_resource_limit.cpp", "AddToCgroup"}},
      // The event processor's own file and the three that declare its name.
      {"sub-event", [&] { (void)process.ProcessTCOREEvent(event_info{}); }, taven_sim::kError, "The len[0]",
       {"tcoresd_event_process.cpp", "ProcessTCOREEvent"}},
      {"logic kernel", [&] { (void)process.ExecuteLogicKernel(noKernel); }, taven_sim::kError,
       "ExecuteLogicKernel failed as the name of kernel is null.", {"tcoresd_event_process.cpp", "ExecuteLogicKernel"}},
      {"time-out command", [&] { (void)process.IsValidTimeoutVal(0); }, taven_sim::kError,
       "Invalid timeout value send by ts which can not be zero.", {"tcoresd_event_process.cpp", "IsValidTimeoutVal"}},
      {"custom kernel", [&] { (void)process.TsKernelDeleteCustOp(noKernel); }, taven_sim::kError,
       "param base for delete cust op is null.", {"tcoresd_event_process.cpp", "TsKernelDeleteCustOp"}},
      // The sub-event sender's lines keep the event processor's name; the
      // rest of the sender's file keeps its own.
      {"sub-event without a message", [&] { (void)sender.SendTCORESubEvent(nullptr, 16, 3, 0, true); },
       taven_sim::kError, "The message is null.", {"tcoresd_event_process.cpp", "SendTCORESubEvent"}},
      {"sub-event of length 0", [&] { (void)sender.SendTCORESubEvent(message, 0, 3, 0, true); }, taven_sim::kError,
       "The size of message is zero.", {"tcoresd_event_process.cpp", "SendTCORESubEvent"}},
      {"sub-event to the scheduler's engine", [&] { (void)sender.SendTCORESubEvent(message, 16, 3, 0, true); },
       taven_sim::kInfo, "SendTCORESubEvent to dst engine: 3", {"tcoresd_event_process.cpp", "SendTCORESubEvent"}},
      {"sub-event refused", [&] {
         taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);
         (void)sender.SendTCORESubEvent(message, 16, 3, 0, true);
       },
       taven_sim::kError, "Failed to submit tcore event. ret is 5.", {"tcoresd_event_process.cpp", "SendTCORESubEvent"}},
      {"deferred sub-event refused", [&] {
         taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);
         (void)sender.SendTCORESubEvent(message, 16, 3, 0, false);
         sender.SendEvent();
       },
       taven_sim::kError, "Submit event failed. ret=5", {"tcoresd_msg_send.cpp", "SendEvent"}},
      // The kernel table's file and the four data-kernel files that declare
      // its name, each kernel without its parameter block.
      {"stream-control kernel", [&] { (void)RunKernel("streamRepeat", nullptr, ctx); }, taven_sim::kError,
       "Model repeat stream info is nullptr.", {"tcoresd_operator_kernel.cpp", "ModelRepeatStream"}},
      {"queue kernel", [&] { (void)RunKernel("modelDequeue", nullptr, ctx); }, taven_sim::kError,
       "ModelDequeue kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ModelDequeue"}},
      {"prepare kernel", [&] { (void)RunKernel("modelPrepare", nullptr, ctx); }, taven_sim::kError,
       "ModelPrepare kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ModelPrepare"}},
      {"zero-copy kernel", [&] { (void)RunKernel("zeroCpy", nullptr, ctx); }, taven_sim::kError,
       "ModelZeroCpy kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ModelZeroCpy"}},
      {"lookup kernel", [&] { (void)RunKernel("getLookupReq", nullptr, ctx); }, taven_sim::kError,
       "cannot get model by modelId:[1]!", {"tcoresd_operator_kernel.cpp", "ModelLookupRequest"}},
      // Queue events 7 and 8 log how they ended.
      {"not-full event", [] { (void)TcoreEventManager::GetInstance().ProcQueueFullToNotFullEvent(QueueEvent(40), 3); },
       taven_sim::kInfo, "Finish to process not full event, queueId[40], threadIndex[3], ret[",
       {"tcoresd_ts_events.cpp", "ProcQueueFullToNotFullEvent"}},
      {"not-empty event",
       [] { (void)TcoreEventManager::GetInstance().ProcQueueEmptyToNotEmptyEvent(QueueEvent(41), 5); },
       taven_sim::kInfo, "Finish to process non-empty event, queueId[41], threadIndex[5], ret[",
       {"tcoresd_ts_events.cpp", "ProcQueueEmptyToNotEmptyEvent"}},
      // An entry point's own lines name it.
      {"entry point", [] { (void)TCOREPreOpenKernels(nullptr); }, taven_sim::kError, "So name is null. Please check!",
       {"tcoresd_interface.cpp", "TCOREPreOpenKernels"}},
      // An emptied cache without a directory name says why.
      {"cache removal", [] { (void)TcoreSchedule::TcoreCustSoManager::GetInstance().CheckAndDeleteCustSoDir(); },
       taven_sim::kError, "custSoDirName_ is empty. Please check log of init method.",
       {"tcoresd_cust_so_manager.cpp", "CheckCustSoPath"}},
  });
}

// Lines written by the helpers of an operation carry the operation's name
// (and its file), never the helper's: each row provokes one line of one
// helper through the operation that calls it. Model 1 is loaded with its
// head stream 2.
class HelperSiteTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  }
  // A buffer with `bytes` of data and a private area of `priv` bytes, freed
  // with the test.
  Mbuf* Buffer(size_t bytes, uint32_t priv = 256) {
    Mbuf* mbuf = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(bytes, 0), priv);
    made.push_back(mbuf);
    return mbuf;
  }
  void TearDown() override {
    for (Mbuf* mbuf : made) (void)halMbufFree(mbuf);
    ModelTest::TearDown();
  }
  ModelDesc desc{1};
  std::vector<Mbuf*> made;
};

constexpr const char* kKernels = "tcoresd_operator_kernel.cpp";

TEST_F(HelperSiteTest, KernelHelpersWriteUnderTheirKernel) {
  using TcoreSchedule::TcoreScheduleKernel;
  const TcoreSchedule::RunContext ctx = KernelCtx(1, 2);
  const TcoreSchedule::RunContext noModel = KernelCtx(7, 14);
  const TcoreSchedule::RunContext badModel = KernelCtx(5000, 2);
  // Zero copy: one entry whose source slot is empty, or whose destination
  // is null.
  Mbuf* empty = nullptr;
  uint64_t target = 0;
  const uint64_t sources[1] = {AddrOf(&empty)};
  const uint64_t targets[1] = {AddrOf(&target)};
  const uint64_t noTargets[1] = {0};
  TcoreSchedule::AddrMapInfo emptySource{1, {}, AddrOf(sources), AddrOf(targets)};
  TcoreSchedule::AddrMapInfo nullTarget{1, {}, AddrOf(sources), AddrOf(noTargets)};
  Mbuf* small = Buffer(16);
  // Lookups over a plain model: a key buffer, a value buffer whose private
  // area cannot carry a handle.
  Mbuf* keys = Buffer(1024 + 64);
  Mbuf* values = Buffer(1024 + 64, 71);
  const uint64_t keyList[1] = {AddrOf(&keys)};
  const uint64_t valueList[1] = {AddrOf(&values)};
  TcoreSchedule::LookupRequestInfo request{};
  request.mbufAddrList = AddrOf(keyList);
  TcoreSchedule::LookupResponseInfo response{};
  response.inputMbufAddrList = AddrOf(keyList);
  response.outputMbufAddrList = AddrOf(valueList);
  XcolOpDesc broadcast{};
  broadcast.opType = 2;
  std::memset(broadcast.group, 'g', sizeof(broadcast.group));  // not terminated
  XcolOpDesc gather{};
  gather.opType = 3;
  std::strcpy(gather.group, "g");
  // A prepare block whose one input slot is null.
  const uint64_t nullSlots[1] = {0};
  uint64_t outSlot = 0;
  const uint64_t outSlots[1] = {AddrOf(&outSlot)};
  const uint32_t indices[1] = {0};
  TcoreSchedule::TcorePrepareInfo prepare{};
  prepare.tcorePareInfoSize = sizeof(prepare);
  prepare.inputAddrNum = prepare.outputAddrNum = prepare.outputMbufNum = 1;
  prepare.inQueueNum = prepare.outQueueNum = 1;
  prepare.inputAddrList = AddrOf(nullSlots);
  prepare.inputIndexList = prepare.outputIndexList = prepare.outDataSizeList = prepare.inQueueIdList = AddrOf(indices);
  prepare.outputAddrList = AddrOf(outSlots);
  prepare.outQueueIdList = AddrOf(indices);
  prepare.mbufPtrlist = AddrOf(outSlots);
  // Output blocks: 16 bytes of data, the input buffer's slot, the slot of
  // the new buffer; the descriptor right behind for the "WithTensorDesc"
  // and dynamic kernels.
  uint8_t data[16] = {};
  Mbuf* input = Buffer(64);
  Mbuf* output = nullptr;
  struct {
    TcoreSchedule::ProcessOutputInfo info;
    TcoreSchedule::RuntimeTensorDesc desc;
  } out{};
  out.info = {16, {}, AddrOf(data), AddrOf(&input), AddrOf(&output)};
  out.desc.dtype = 0;
  out.desc.shape[0] = 1;
  out.desc.shape[1] = 4;
  out.desc.dataAddr = AddrOf(data);
  TcoreSchedule::ProcessOutputInfo dynamic = out.info;
  dynamic.srcPtr = AddrOf(&out.desc);
  TcoreSchedule::RuntimeTensorDesc deep{};
  deep.shape[0] = 33;
  const uint32_t farNotify = 5000;
  const TcoreSchedule::BufEnQueueInfo farQueue{9000, {}, AddrOf(&output)};
  // Runs `kernel` over `block` with the next call of `function` failing with
  // `status`, then frees the output buffer it made.
  const auto faulted = [&](const char* function, int status, const char* kernel, const void* block) {
    return [&output, &ctx, function, status, kernel, block] {
      taven_sim::FailCalls(function, 1, status);
      (void)RunKernel(kernel, block, ctx);
      if (output != nullptr) (void)halMbufFree(output);
      output = nullptr;
    };
  };
  CheckSites({
      // Zero-copy kernels: the block reader, the source reader, the null
      // entry and the buffer-size check of the fused walk.
      {"cpu zero-copy block", [&] { (void)RunKernel("cpuZeroCpy", nullptr, ctx); }, taven_sim::kError,
       "ModelZeroCpy kernelTaskInfo paramBase is null", {kKernels, "ModelZeroCpyCpu"}},
      {"zero-copy source", [&] { (void)RunKernel("zeroCpy", &emptySource, ctx); }, taven_sim::kError,
       "Failed to get mbuf data addr. srcAddrList[0]", {kKernels, "ModelZeroCpy"}},
      {"empty slot", [&] { (void)RunKernel("zeroCpy", &emptySource, ctx); }, taven_sim::kError, "*mbufPptr is null.",
       {kKernels, "GetMbufDataPtr"}},
      {"null slot", [&] {
         uint64_t size = 0;
         (void)TcoreScheduleKernel::GetMbufDataSize(0, size);
       },
       taven_sim::kError, "mbufPptr is null.", {kKernels, "GetMbufDataSize"}},
      {"null destination", [&] { (void)RunKernel("cpuZeroCpy", &nullTarget, ctx); }, taven_sim::kError,
       "Failed to zero copy, dstAddrList[0] is null", {kKernels, "ModelZeroCpyCpu"}},
      {"fused walk", [&] {
         void* at = nullptr;
         (void)halMbufGetBuffAddr(small, &at);
         uint64_t offset = 0;
         (void)TcoreScheduleKernel::UpdateDataPtr(AddrOf(&small), 1, at, offset);
       },
       taven_sim::kError, "Mbuf data size[16] is invalid", {kKernels, "UpdateDataPtr"}},
      {"data-size rule", [&] {
         uint32_t size = 0;
         (void)TcoreScheduleKernel::ParseTensorDescAndCalcDataSize(&deep, size);
       },
       taven_sim::kError, "Max shape size[32], but got shape size[33]", {kKernels, "ParseTensorDescAndCalcDataSize"}},
      // Lookup and collective kernels: the model, the communicator, the
      // response buffer, the rooted operations.
      {"collective model", [&] { (void)RunKernel("remoteComm", &gather, noModel); }, taven_sim::kError,
       "cannot get model by modelId:[7]!", {kKernels, "ModelXcolGather"}},
      {"communicator", [&] { (void)RunKernel("getLookupReq", &request, ctx); }, taven_sim::kError, "null commHandle!",
       {kKernels, "ModelLookupRequest"}},
      {"response buffer", [&] { (void)RunKernel("setLookupResp", &response, ctx); }, taven_sim::kError,
       "Failed to get customBuf in outputMbuf", {kKernels, "ModelLookupResponse"}},
      {"group name", [&] { (void)RunKernel("remoteComm", &broadcast, ctx); }, taven_sim::kError,
       "Group name of ModelXcolBroadCast is not terminated", {kKernels, "ModelXcolBroadCast"}},
      {"rooted operation", [&] { (void)RunKernel("remoteComm", &gather, ctx); }, taven_sim::kError,
       "StubXcolGatherByOS failed ret:[21]", {kKernels, "ModelXcolGather"}},
      // Preparation kernels: the block checks, the two output bodies, the
      // allocation, the descriptor and the input's head.
      {"prepare block", [&] { (void)RunKernel("modelPrepare", &prepare, ctx); }, taven_sim::kError,
       "inputAddrList has null pointers!", {kKernels, "ModelPrepare"}},
      {"plain output", [&] { (void)RunKernel("modelPrepareOutput", nullptr, ctx); }, taven_sim::kError,
       "ModelPrepareOut kernelTaskInfo paramBase is null", {kKernels, "ModelPrepareOut"}},
      {"plain buffer output", [&] { (void)RunKernel("bufferPrepareOutput", nullptr, ctx); }, taven_sim::kError,
       "ModelPrepareOut kernelTaskInfo paramBase is null", {kKernels, "ModelBufferPrepareOutput"}},
      {"described output", [&] { (void)RunKernel("modelPrepareOutputWithTensorDesc", nullptr, ctx); },
       taven_sim::kError, "TcoreTaskInfo.paramBase is null", {kKernels, "ModelPrepareOutWithTensorDesc"}},
      {"described buffer output", [&] { (void)RunKernel("bufferPrepareOutputWithTensorDesc", nullptr, ctx); },
       taven_sim::kError, "TcoreTaskInfo.paramBase is null", {kKernels, "ModelBufferPrepareOutputWithTensorDesc"}},
      {"output allocation", [&] { (void)RunKernel("modelPrepareOutput", &out.info, badModel); }, taven_sim::kError,
       "Failed to alloc mbuf, dataSize[16], modelId[5000].", {kKernels, "ModelPrepareOutputTaskKernel"}},
      {"descriptor target", faulted("halMbufGetBuffAddr", 5, "modelPrepareOutputWithTensorDesc", &out),
       taven_sim::kError, "Failed to call halMbufGetBuffAddr, ret[5].", {kKernels, "ModelPrepareOutputTaskKernel"}},
      {"descriptor copy", faulted("memcpy_s", 3, "modelPrepareOutputWithTensorDesc", &out), taven_sim::kError,
       "Failed to memcpy_s for tensor description, ret[3].", {kKernels, "ModelPrepareOutputTaskKernel"}},
      {"input head", faulted("halMbufGetPrivInfo", 6, "modelPrepareOutput", &out.info), taven_sim::kError,
       "Failed to get head info in input information, ret[6].", {kKernels, "ModelPrepareOutputTaskKernel"}},
      {"dynamic output descriptor", faulted("halMbufGetBuffAddr", 5, "dynOutputPostProcess", &dynamic),
       taven_sim::kError, "Failed to call halMbufGetBuffAddr, ret[5].", {kKernels, "CopyTensorDescAndDataBuf"}},
      // Queue and stream-control kernels: ids no event could signal, the
      // batch block.
      {"far queue", [&] { (void)RunKernel("modelDequeue", &farQueue, ctx); }, taven_sim::kError,
       "Queue id[9000] is out of range", {kKernels, "DequeueTask"}},
      {"far notify", [&] { (void)RunKernel("waitNotify", &farNotify, ctx); }, taven_sim::kError,
       "Wait id[5000] is out of range", {kKernels, "ModelWait"}},
      {"batch block", [&] { (void)RunKernel("modelBatchDequeue", nullptr, ctx); }, taven_sim::kError,
       "KernelTaskInfo paramBase is null", {kKernels, "CheckAndParseBatchDequeueParams"}},
  });
}

TEST_F(HelperSiteTest, CoreHelpersWriteUnderTheirOperation) {
  TcoreSchedule::TcoreModel loose;  // never loaded: "UNINIT"
  TcoreSchedule::TcoreModelErrProc& errors = TcoreSchedule::TcoreModelErrProc::GetInstance();
  alignas(8) uint8_t logBuffer[1024] = {};
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  TcoreSchedule::XcommSoManager& libraries = TcoreSchedule::XcommSoManager::GetInstance();
  const TcoreEventProcess& process = TcoreEventProcess::GetInstance();
  CheckSites({
      {"buffer free", [] {
         taven_sim::FailCalls("halMbufFree", 1, 9);
         (void)TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(16, 5000);
       },
       taven_sim::kError, "free by driver failed, ret[9].", {"tcoresd_buf_manager.cpp", "MallocAndGuardBuf"}},
      {"packed load", [&] { (void)facade.LoadModelWithQueue(nullptr); }, taven_sim::kError,
       "the parameter is not valid in load model.", {"tcoresd_interface_process.cpp", "LoadModelWithQueue"}},
      {"packed load with settings", [&] { (void)facade.LoadModelWithEvent(nullptr); }, taven_sim::kError,
       "the parameter is not valid in load model.", {"tcoresd_interface_process.cpp", "LoadModelWithEvent"}},
      {"status check", [&] { (void)loose.CheckOperate(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE); },
       taven_sim::kError, "Model[", {"tcoresd_model.cpp", "CheckOperate"}},
      {"status change",
       [&] { (void)loose.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE); },
       taven_sim::kError, "Model[", {"tcoresd_model.cpp", "CheckOperateAndUpdateStatus"}},
      {"error log record", [&] {
         tcore::TcoreConfigMsg cfg{};
         cfg.msgType = 2;
         cfg.tsId = 1;
         cfg.addr = AddrOf(logBuffer);
         errors.ProcessLogBuffCfgMsg(cfg);
         taven_sim::FailCalls("memcpy_s", 1, 4);
         uint32_t offset = 0;
         (void)errors.AddErrLog(tcore::TcoreErrMsgInfo{}, 1, offset);
         cfg.msgType = 0;
         errors.ProcessLogBuffCfgMsg(cfg);
       },
       taven_sim::kError, "Failed to memcpy TcoreModelErrProc, ret[4].",
       {"tcoresd_model_err_process.cpp", "AddErrLog"}},
      {"stream look-up", [] {
         uint32_t model = 0;
         (void)TcoreSchedule::ModelStreamManager::GetInstance().GetStreamModelId(3000, model);
       },
       taven_sim::kError, "GetStreamModelId failed as stream[3000] not found.",
       {"tcoresd_model_stream_manager.cpp", "GetStreamModelId"}},
      {"stream flag", [] {
         uint32_t flag = 0;
         (void)TcoreSchedule::ModelStreamManager::GetInstance().GetStreamFlag(3000, flag);
       },
       taven_sim::kError, "GetStreamFlag failed as stream[3000] not found.",
       {"tcoresd_model_stream_manager.cpp", "GetStreamFlag"}},
      // The sub-module entry points.
      {"sub-module start", [] { (void)StartTcoreSchedulerModule(nullptr); }, taven_sim::kError, "GetStartArgs error.",
       {"tcoresd_sub_module_interface.cpp", "StartTcoreSchedulerModule"}},
      {"sub-module start event", [] { (void)StartTcoreSchedulerModule(nullptr); }, taven_sim::kEvent,
       "enter tcore schedule sub module start process.",
       {"tcoresd_sub_module_interface.cpp", "StartTcoreSchedulerModule"}},
      {"sub-module stop", [] { (void)StopTcoreSchedulerModule(nullptr); }, taven_sim::kEvent,
       "no need to stop tcore sub module.", {"tcoresd_sub_module_interface.cpp", "StopTcoreSchedulerModule"}},
      // Replies to the TS and queue events.
      {"reply", [&] {
         taven_sim::FailCalls("tsDevSendMsgAsync", 1, 9);
         (void)process.ProcessSetTimeoutEvent(tag_ts_tcore_sqe{});
       },
       taven_sim::kError, "Failed to response info, ret[9]", {"tcoresd_event_process.cpp", "ProcessSetTimeoutEvent"}},
      {"not-full queue", [&] { (void)process.ProcessQueueNotFullEvent(40); }, taven_sim::kInfo,
       "Queue[40] not full event don't need to recover execute stream.",
       {"tcoresd_event_process.cpp", "ProcessQueueNotFullEvent"}},
      {"not-empty queue", [&] { (void)process.ProcessQueueNotEmptyEvent(41); }, taven_sim::kInfo,
       "Queue[41] non-empty event don't need to recover execute stream.",
       {"tcoresd_event_process.cpp", "ProcessQueueNotEmptyEvent"}},
      // The collective libraries (none is on the search path here).
      {"collective load", [&] { libraries.LoadSo(); }, taven_sim::kError, "Failed to dlopen libxcommd.so!",
       {"tcoresd_xcomm_api.cpp", "LoadXcommdSo"}},
      {"collective load, second library", [&] { libraries.LoadSo(); }, taven_sim::kError,
       "Failed to dlopen libxcomm.so!", {"tcoresd_xcomm_api.cpp", "LoadXcommSo"}},
      {"collective unload", [&] { libraries.UnloadSo(); }, taven_sim::kInfo, "Unload libxcommd.so success",
       {"tcoresd_xcomm_api.cpp", "UnLoadXcommdSo"}},
      {"collective unload, second library", [&] { libraries.UnloadSo(); }, taven_sim::kInfo,
       "Unload libxcomm.so success", {"tcoresd_xcomm_api.cpp", "UnLoadXcommSo"}},
      {"collective look-up", [] { (void)TcoreSchedule::StubXcolSendByOS(nullptr, 0, 0, 0, 0, "g", 0); },
       taven_sim::kError, "Can't get function [XcolSendByOS] from xcomm so", {"tcoresd_xcomm_api.cpp", "GetFunc"}},
  });
}

// The chain length of a dequeued input, read by the prepare kernel's
// dequeue step.
TEST_F(HelperSiteTest, ThePrepareDequeueNamesItself) {
  ModelDesc queued(3);
  queued.queues.push_back({40, TCORE_QUEUE_INPUT});
  ASSERT_EQ(manager.ModelLoad(queued.Get(), nullptr), 0u);
  Mbuf* in = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(64, 0), 256);
  ASSERT_TRUE(taven_sim::esched::PushQueue(40, in));
  uint64_t inSlot = 0;
  uint64_t outSlot = 0;
  const uint64_t inSlots[1] = {AddrOf(&inSlot)};
  const uint64_t outSlots[1] = {AddrOf(&outSlot)};
  const uint32_t zero[1] = {0};
  const uint32_t queueIds[1] = {40};
  const uint32_t sizes[1] = {64};
  TcoreSchedule::TcorePrepareInfo prepare{};
  prepare.tcorePareInfoSize = sizeof(prepare);
  prepare.inputAddrNum = prepare.outputAddrNum = prepare.outputMbufNum = 1;
  prepare.inQueueNum = prepare.outQueueNum = 1;
  prepare.inputAddrList = AddrOf(inSlots);
  prepare.outputAddrList = AddrOf(outSlots);
  prepare.inputIndexList = prepare.outputIndexList = AddrOf(zero);
  prepare.outDataSizeList = AddrOf(sizes);
  prepare.inQueueIdList = prepare.outQueueIdList = AddrOf(queueIds);
  prepare.mbufPtrlist = AddrOf(outSlots);
  CheckSites({
      {"chain length", [&] {
         taven_sim::FailCalls("halMbufChainGetMbufNum", 1, 7);
         (void)RunKernel("modelPrepare", &prepare, KernelCtx(3, 6));
       },
       taven_sim::kError, "Failed to get mbuf number, ret[7].", {kKernels, "DequeueMbufList"}},
  });
}

// The guard of an allocation list gives back the buffer of a step that an
// exception left (the allocation of the guard list's entry fails), under
// the list allocation's own name.
TEST_F(HelperSiteTest, TheAllocationListGuardNamesItsFunction) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  const uint32_t sizes[1] = {40};
  Mbuf* outputs[1] = {};
  taven_sim::SetCallRecording(false);
  taven_sim::ResetCaptures();
  bool thrown = false;
  // The guard list's entry: a node of two links and the handle.
  ovra_test::FailNthAllocationOfSize(0, 3 * sizeof(void*));
  try {
    (void)TcoreSchedule::BufManager::GetInstance().MallocAndGuardBufList(sizes, 1, 1, true, outputs);
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  taven_sim::SetCallRecording(true);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(SitesOf(taven_sim::kInfo, "MallocAndGuardBufList guard release. error occur"),
            std::vector<Site>{(Site{"tcoresd_buf_manager.cpp", "MallocAndGuardBufList"})});
  EXPECT_EQ(outputs[0], nullptr);
}

// The run mode read after a library was written, with the custom-kernel
// cache set up in a folder of its own for this test only (the other tests
// of this executable need it unset, so it is unset again at the end).
TEST_F(HelperSiteTest, TheLibraryKernelsNameThemselves) {
  char dir[] = "/tmp/tcore_site_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  TcoreSchedule::TcoreCustSoManager& cache = TcoreSchedule::TcoreCustSoManager::GetInstance();
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
  ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  const std::string name = "k.so";
  const std::string image = "ELF";
  TcoreSchedule::LoadOpFromBufArgs args{};
  args.soBuf = AddrOf(image.data());
  args.soBufLen = static_cast<uint32_t>(image.size());
  args.soName = AddrOf(name.data());
  args.soNameLen = static_cast<uint32_t>(name.size());
  tcore::TqskTsKernel kernel{};
  kernel.kernelName = AddrOf("loadOpFromBuf");
  kernel.paramBase = AddrOf(&args);
  CheckSites({
      {"run mode", [&] {
         taven_sim::FailCalls("GetTcoreRunMode", 1, 5);
         (void)TcoreEventProcess::GetInstance().TsKernelLoadOpFromBuf(kernel);
       },
       taven_sim::kError, "Get current tcore ctx failed.", {"tcoresd_event_process.cpp", "TsKernelLoadOpFromBuf"}},
  });
  (void)cache.DeleteCustSoDir();
  (void)rmdir(dir);
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", "/nonexistent/tcore_site", 1);
  (void)cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE);
  unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
  EXPECT_TRUE(cache.CustSoDirName().empty());
}

// What an entry point catches is logged with the entry point's own name, in
// the text and in the prefix.
TEST_F(TcoreLogSiteTest, CaughtExceptionsNameTheEntryPoint) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  const std::string name(40, 'n');
  const std::function<void()> callback = [] {};
  std::function<void()> cancel;
  taven_sim::ResetCaptures();
  ovra_test::FailNthAllocationOfSize(0, name.size() + 1);  // the copy of the name
  RegLastwordCallback(name, callback, cancel);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(SitesOf(taven_sim::kError, "RegLastwordCallback failed with exception std::bad_alloc."),
            std::vector<Site>{(Site{"tcoresd_interface.cpp", "RegLastwordCallback"})});
}

}  // namespace
}  // namespace tcore_test
