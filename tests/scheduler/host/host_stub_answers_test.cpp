// The host stubs' fixed answers, one table run twice: against the test build
// linked into this program and against the library itself. In the library
// each function is taken with dlsym on the library's own handle (a plain call
// could reach the driver library's definition of the same name first).
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_cpu_driver.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "sim_fixture.h"

namespace {

using Resolve = std::function<void*(const char*)>;

// Runs `fn` on a thread of its own and waits for it.
void OnNewThread(const std::function<void()>& fn) { std::thread(fn).join(); }

// The cast is unchecked: Fn has to repeat the signature of the function behind the symbol, since a
// wrong one compiles and goes wrong only at the call.
template <typename Fn>
Fn As(const Resolve& resolve, const char* symbol) {
  void* address = resolve(symbol);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one. The message names the symbol that was not found.
  EXPECT_NE(address, nullptr) << symbol;
  return reinterpret_cast<Fn>(address);
}

// One row of the table. The check gets its functions only through the resolver it is handed, so
// the same body can run against either build; `what` becomes the trace that tells which row
// failed.
struct FixedAnswer {
  const char* what;
  std::function<void(const Resolve&)> check;
};

// A member function called through its symbol with the object first.
__attribute__((no_sanitize("function"))) bool CallPopTask(void* fn, TcoreSchedule::TaskManager* self,
                                                          std::function<void()>& task) {
  using PopTaskFn = bool (*)(TcoreSchedule::TaskManager*, bool, const TcoreSchedule::TCORESharderTaskInfo&,
                             std::function<void()>&);
  TcoreSchedule::TCORESharderTaskInfo info;
  // In the Itanium C++ ABI a non-virtual member function takes its object as a hidden first
  // argument, so this plain pointer type fits the call. The type still differs from the function's
  // own, which the function sanitizer would report; hence the attribute.
  return reinterpret_cast<PopTaskFn>(fn)(self, true, info, task);
}

const std::vector<FixedAnswer>& Table() {
  static const std::vector<FixedAnswer> table = {
      {"thread index: unset in a new thread, kept per thread",
       [](const Resolve& r) {
         // Symbols of C++ functions are spelled mangled: 5 and 19 are the lengths of the names
         // that follow, and the end encodes the parameters (Ev for none, Ej for one unsigned int).
         // Changing a parameter type changes the symbol, so string and cast must be updated
         // together.
         auto get = As<uint32_t (*)()>(r, "_ZN5tcore19GetTcoreThreadIndexEv");
         auto set = As<int32_t (*)(uint32_t)>(r, "_ZN5tcore19SetTcoreThreadIndexEj");
         // A fresh thread is needed because the test's own thread may already carry an index from
         // an earlier call.
         OnNewThread([&] {
           EXPECT_EQ(get(), 0xFFFFFFFFu);
           EXPECT_EQ(set(3), 0);
           EXPECT_EQ(get(), 3u);
         });
         // The first thread stored 3, so a value shared between threads would show up here as 3.
         OnNewThread([&] { EXPECT_EQ(get(), 0xFFFFFFFFu); });
       }},
      {"a new thread's context is zero",
       [](const Resolve& r) {
         auto get = As<int32_t (*)(tcore::tcoreContext_t*)>(r, "_ZN5tcore15tcoreGetContextEPNS_14tcoreContext_tE");
         OnNewThread([&] {
           tcore::tcoreContext_t ctx;
           // Filled with ones so that the zeros below must have been written by the call.
           std::memset(&ctx, 0xFF, sizeof(ctx));
           EXPECT_EQ(get(&ctx), 0);
           EXPECT_EQ(ctx.deviceId, 0u);
           EXPECT_EQ(ctx.reserved, 0u);
           EXPECT_EQ(ctx.hostPid, 0u);
           EXPECT_EQ(ctx.vfId, 0u);
         });
       }},
      {"run mode 2 before it is set",
       [](const Resolve& r) {
         auto get = As<int32_t (*)(uint32_t&)>(r, "_ZN5tcore15GetTcoreRunModeERj");
         uint32_t mode = 77;
         EXPECT_EQ(get(mode), 0);
         EXPECT_EQ(mode, 2u);
       }},
      {"the unique vf id is not kept",
       [](const Resolve& r) {
         As<void (*)(uint32_t)>(r, "_ZN5tcore13SetUniqueVfIdEj")(7);
         // 7 was just set, so 0 shows that the setter's value does not reach the getter.
         EXPECT_EQ(As<uint32_t (*)()>(r, "_ZN5tcore13GetUniqueVfIdEv")(), 0u);
       }},
      {"device information of the host",
       [](const Resolve& r) {
         auto get = As<int32_t (*)(uint32_t, int32_t, int32_t, int64_t*)>(r, "halGetDeviceInfo");
         struct Pair {
           int32_t module;
           int32_t info;
           int64_t expected;
         };
         // An expected 77 means the call answers 0 but leaves the output as it was: 1/3 writes 64
         // and 1/8 writes a real 0, while 2/3 writes nothing, so both numbers decide.
         const Pair pairs[] = {{1, 3, 64}, {1, 8, 0}, {1, 20, 77}, {1, 21, 77}, {2, 3, 77}};
         for (const Pair& pair : pairs) {
           int64_t value = 77;
           EXPECT_EQ(get(0, pair.module, pair.info, &value), 0);
           EXPECT_EQ(value, pair.expected) << pair.module << "/" << pair.info;
         }
       }},
      {"CPU information sets only the tcore count",
       [](const Resolve& r) {
         DrvCpuInfo info{};
         EXPECT_EQ(As<int32_t (*)(uint32_t, DrvCpuInfo*)>(r, "drvGetCpuInfo")(0, &info), 0);
         DrvCpuInfo expected{};
         expected.tcore_num = 5;
         // Comparing whole records also catches a field other than tcore_num being set.
         EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
       }},
      {"a popped sharder task is true and empty",
       [](const Resolve& r) {
         TcoreSchedule::TaskManager manager;
         std::function<void()> task;
         EXPECT_TRUE(CallPopTask(
             r("_ZN13TcoreSchedule11TaskManager7PopTaskEbRKNS_20TCORESharderTaskInfoERSt8functionIFvvEE"), &manager,
             task));
         EXPECT_FALSE(static_cast<bool>(task));
       }},
      {"the kernel engine runs every kernel",
       [](const Resolve& r) {
         char record[72] = {};
         EXPECT_EQ(As<int32_t (*)(void*)>(r, "aeCallInterface")(record), 0);
       }},
      {"the host deploy context is 1",
       [](const Resolve& r) {
         // Starts at the other value, so that HOST can only come from the call.
         TcoreSchedule::DeployContext ctx = TcoreSchedule::DEPLOY_CONTEXT_DEVICE;
         EXPECT_EQ(As<int32_t (*)(TcoreSchedule::DeployContext&)>(
                       r, "_ZN13TcoreSchedule21GetTcoreDeployContextERNS_13DeployContextE")(ctx),
                   0);
         EXPECT_EQ(ctx, TcoreSchedule::DEPLOY_CONTEXT_HOST);
       }},
      {"profiling is closed and its clock still",
       [](const Resolve& r) {
         EXPECT_FALSE(As<bool (*)()>(r, "IsProfOpen")());
         EXPECT_FALSE(As<bool (*)()>(r, "IsModelProfOpen")());
         EXPECT_EQ(As<uint64_t (*)()>(r, "GetSystemTick")(), 0u);
         EXPECT_EQ(As<uint64_t (*)()>(r, "NowMicros")(), 1u);
       }},
  };
  return table;
}

class HostStubAnswersTest : public ovra_test::SimTest {};

TEST_F(HostStubAnswersTest, TestBuildAnswersAsTheLibrary) {
  // A null name yields a handle for the running program itself, whose symbols are searched before
  // those of the libraries it loaded.
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  const Resolve resolve = [self](const char* symbol) { return dlsym(self, symbol); };
  for (const FixedAnswer& row : Table()) {
    SCOPED_TRACE(row.what);
    row.check(resolve);
  }
}

class LibraryStubTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the library's symbols from serving other libraries loaded later.
    handle_ = dlopen(TCORE_SCHEDULER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle is still null.
    if (handle_ != nullptr) dlclose(handle_);
    ovra_test::SimTest::TearDown();
  }
  void* handle_ = nullptr;
};

TEST_F(LibraryStubTest, LibraryAnswers) {
  const Resolve resolve = [this](const char* symbol) { return dlsym(handle_, symbol); };
  for (const FixedAnswer& row : Table()) {
    SCOPED_TRACE(row.what);
    row.check(resolve);
  }
}

// Symbolic binding makes the library's references to its own functions look in the library first,
// so a definition of the same name elsewhere in the process does not replace them. The test reads
// this from the dynamic section of the loaded library.
TEST_F(LibraryStubTest, LibraryBindsItsOwnSymbols) {
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(handle_, RTLD_DI_LINKMAP, &map), 0);
  bool symbolic = false;
  for (const ElfW(Dyn)* dyn = map->l_ld; dyn->d_tag != DT_NULL; ++dyn) {
    // A linker may record the binding as a tag of its own or as a bit in DT_FLAGS, so either one
    // counts.
    if (dyn->d_tag == DT_SYMBOLIC) symbolic = true;
    if (dyn->d_tag == DT_FLAGS && (dyn->d_un.d_val & DF_SYMBOLIC) != 0) symbolic = true;
  }
  EXPECT_TRUE(symbolic);
}

TEST_F(LibraryStubTest, StubsLogTheirNameAtInfoOnly) {
  auto set = reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(handle_, "_ZN5tcore19SetTcoreThreadIndexEj"));
  ASSERT_NE(set, nullptr);
  set(1);
  // The whole list is compared, so a second info line would fail as well.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kInfo),
            std::vector<std::string>{"Tcore set thread index in stub func[SetTcoreThreadIndex]."});
  // Without the clear, the line of the first call would still be found below.
  taven_sim::ClearLogs();
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  set(2);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

}  // namespace
