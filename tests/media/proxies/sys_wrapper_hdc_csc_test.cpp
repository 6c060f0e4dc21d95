// The system proxy's channel colour matrices over the host-device channel:
// the bytes of messages 5001 and 5002, the reply parser's partial writes,
// the mapping of transport and device codes by module with its reports, and
// a matrix set on the agent read back.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "proxies/sys_wrapper_hdc.h"

namespace ovra_test {
namespace {

using ovra::koCSC_COEFFICIENT_S;
using ovra::koCSC_MATRIX_E;
using ovra::koMOD_ID_E;

// Drives the matrix set and get of the proxy against a simulated agent and compares three things:
// the bytes sent, the caller's output variables, and the logs with their reports. The fixture
// connects device 0 and clears the captures, after which a test may script a reply, makes the call
// and looks at the requests. Outputs are prefilled with a marker before the calls that may leave
// them alone, so an untouched output can be told from a written one.
constexpr koMOD_ID_E kVdec = ovra::KO_ID_VDEC;
constexpr koMOD_ID_E kVpc = ovra::KO_ID_VPC;
constexpr koMOD_ID_E kSys = ovra::KO_ID_SYS;
constexpr koCSC_MATRIX_E kUser = ovra::CSC_MATRIX_USER;
constexpr uint8_t kUntouched = 0xA5;

// Lets the tests use numbers such as 3 or the marker 0xA5A5A5A5 where the call wants the enum.
koCSC_MATRIX_E Matrix(uint32_t value) { return static_cast<koCSC_MATRIX_E>(value); }

// The memset marks each byte of the struct, so a bytewise comparison finds a partial write as
// well.
koCSC_COEFFICIENT_S Untouched() {
  koCSC_COEFFICIENT_S coefficients;
  std::memset(&coefficients, kUntouched, sizeof(coefficients));
  return coefficients;
}

// The report codes captured so far, in order.
std::vector<std::string> ReportCodes() {
  std::vector<std::string> codes;
  for (const taven_sim::Report& report : taven_sim::Reports()) codes.push_back(report.code);
  return codes;
}

class CscMatrixTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    // A failed connect ends the test here. The captures are cleared only afterwards, so the
    // connect's own traffic and lines are not counted.
    ASSERT_TRUE(hdc_->Connect(0));
    taven_sim::ResetCaptures();
  }

  ovra::SysWrapperHdc sys_;
};

TEST_F(CscMatrixTest, ASetCarriesModuleChannelMatrixAndOnlyUserCoefficients) {
  // The user coefficients first: they fill the batch slice the next set reuses.
  koCSC_COEFFICIENT_S mine = Patterned<koCSC_COEFFICIENT_S>(0x31);
  ASSERT_EQ(sys_.KO_MPI_SYS_SetChnCscMatrix(kVpc, 9, kUser, &mine), 0);
  ASSERT_EQ(sys_.KO_MPI_SYS_SetChnCscMatrix(kVdec, 10, Matrix(3), nullptr), 0);
  const auto sets = RequestsOf(5001);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].chnl, 9u);
  // Three words lead the payload: module 7 for VPC, channel 9, matrix 100. The coefficients follow
  // as they lie in memory.
  EXPECT_EQ(sets[0].payload, Cat({Words({7, 9, 100}), BytesOf(mine)}));
  EXPECT_EQ(sets[1].chnl, 10u);
  // The payload keeps its length without user coefficients: the 192 bytes are sent as zeros and
  // must not hold the pattern of the set before.
  EXPECT_EQ(sets[1].payload, Cat({Words({5, 10, 3}), WireBytes(192, 0)}));
  EXPECT_TRUE(taven_sim::Reports().empty());

  // Matrix 100 needs the coefficients: nothing is sent.
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_SetChnCscMatrix(kVpc, 9, kUser, nullptr)), 0xA0028006u);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"param[csc_coefficient] is nullptr"});
  EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{"param=csc_coefficient"});
  // Still the two requests from above, so the refused set added none.
  EXPECT_EQ(RequestsOf(5001).size(), 2u);
}

TEST_F(CscMatrixTest, AGetNeedsBothOutputsAndSendsModuleAndChannel) {
  koCSC_MATRIX_E matrix = Matrix(1);
  koCSC_COEFFICIENT_S coefficients = Untouched();
  struct Case {
    koCSC_MATRIX_E* matrix;
    koCSC_COEFFICIENT_S* coefficients;
    const char* param;
  };
  // Each case nulls one output and leaves the other valid, so the name in the error line must be
  // that of the missing one.
  for (const Case& c : {Case{nullptr, &coefficients, "csc_matrix"}, Case{&matrix, nullptr, "csc_coefficient"}}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_GetChnCscMatrix(kVdec, 4, c.matrix, c.coefficients)),
              0xA0028006u);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{std::string("param[") + c.param + "] is nullptr"});
    EXPECT_EQ(OnlyReport().code, "EN0003");
  }
  EXPECT_TRUE(RequestsOf(5002).empty());

  ASSERT_EQ(sys_.KO_MPI_SYS_GetChnCscMatrix(kVdec, 4, &matrix, &coefficients), 0);
  ASSERT_EQ(RequestsOf(5002).size(), 1u);
  // Unlike a set, a get sends just two words, here module 5 for VDEC and channel 4.
  EXPECT_EQ(RequestsOf(5002)[0].payload, Words({5, 4}));
}

TEST_F(CscMatrixTest, ARepliesLengthDecidesWhatIsWritten) {
  // A full answer is one matrix word and 192 coefficient bytes, 196 in all.
  const WireBytes stored = Cat({Words({42}), PatternBytes(192, 0x60)});
  struct Case {
    WireBytes answer;
    bool costs;
    koMOD_ID_E mod;
    uint32_t code;
    bool matrixWritten;
    bool coefficientsWritten;
  };
  // The matrix needs the first 4 bytes and the coefficients need all 196. With 195 bytes the
  // matrix is still written, but the call fails with 0x11 in the caller's module; with 3 bytes
  // nothing is written.
  const Case cases[] = {
      {stored, false, kVdec, 0, true, true},
      {stored, true, kVpc, 0, true, true},  // 196 + the 16-byte cost trailer
      {WireBytes(stored.begin(), stored.begin() + 195), false, kVdec, 0xA0058011u, true, false},
      {WireBytes(stored.begin(), stored.begin() + 4), false, kVpc, 0xA0078011u, true, false},
      {WireBytes(stored.begin(), stored.begin() + 3), false, kVdec, 0xA0058011u, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.size());
    taven_sim::ResetCaptures();
    // The device code is 0, so a failing case fails by the length of its answer alone.
    taven_sim::HdcReplyScript reply = Reply(5002, 0);
    reply.answer = c.answer;
    if (c.costs) reply.device_cost = 11;
    if (c.costs) reply.tcore_sche_cost = 13;
    taven_sim::ScriptHdcReply(reply);
    koCSC_MATRIX_E matrix = Matrix(0xA5A5A5A5u);
    koCSC_COEFFICIENT_S coefficients = Untouched();
    EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_GetChnCscMatrix(c.mod, 2, &matrix, &coefficients)), c.code);
    EXPECT_EQ(static_cast<uint32_t>(matrix), c.matrixWritten ? 42u : 0xA5A5A5A5u);
    // The coefficients are taken whole or not at all: 191 of their 192 bytes, as in the 195-byte
    // answer, must leave the marker in place.
    EXPECT_EQ(BytesOf(coefficients), c.coefficientsWritten ? PatternBytes(192, 0x60) : BytesOf(Untouched()));
    EXPECT_EQ(CountLogs("get csc post message failed!"), c.code == 0 ? 0u : 1u);
    EXPECT_EQ(taven_sim::Reports().size(), c.code == 0 ? 0u : 1u);
  }
}

TEST_F(CscMatrixTest, CodesAreMappedByTheCallersModuleAndReportedUnlessTheBufferWasEmpty) {
  koCSC_MATRIX_E matrix = Matrix(0xA5A5A5A5u);
  koCSC_COEFFICIENT_S coefficients = Untouched();
  // Matrix 2 goes without coefficients, as only the user matrix requires them.
  const std::function<int32_t(koMOD_ID_E, int32_t)> set = [&](koMOD_ID_E mod, int32_t chn) {
    return sys_.KO_MPI_SYS_SetChnCscMatrix(mod, chn, Matrix(2), nullptr);
  };
  const std::function<int32_t(koMOD_ID_E, int32_t)> get = [&](koMOD_ID_E mod, int32_t chn) {
    return sys_.KO_MPI_SYS_GetChnCscMatrix(mod, chn, &matrix, &coefficients);
  };
  struct Case {
    const char* name;
    koMOD_ID_E mod;
    int32_t chn;
    uint32_t deviceCode;  // 0: the agent's own answer
    uint32_t code;
    std::vector<std::string> reports;
    bool answered;  // the reply's matrix was read (the agent answers its record)
  };
  // The low part of the answer is the small code and the middle names the module: 9 becomes
  // 0xA0078009 for VPC, 14 becomes 0xA005800E for VDEC. KO_ID_SYS cannot be mapped, so the
  // transport's 2 turns into the fixed 0xA0028003 with two reports.
  const Case cases[] = {
      // The transport refuses channel 300 with its code 2.
      {"vision", kVpc, 300, 0, 0xA0078002u, {"EN0005"}, false},
      {"decode", kVdec, 300, 0, 0xA0058002u, {"EN0005"}, false},
      {"system", kSys, 300, 0, 0xA0028003u, {"EN0001", "EN0002"}, false},
      // Small device codes are mapped the same way; errno 14 is not reported.
      {"decode, buffer empty", kVdec, 3, 14, 0xA005800Eu, {}, true},
      {"vision, device code", kVpc, 3, 9, 0xA0078009u, {"EN9999"}, true},
      // A complete code comes back unchanged; its reply is not read.
      {"vision, not supported", kVpc, 3, 0xA0078008u, 0xA0078008u, {"EN9999"}, false},
  };
  // Each case runs once as a set and once as a get, since both must map and report alike.
  for (const auto& op : {std::make_pair("set", set), std::make_pair("get", get)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op.first) + ", " + c.name);
      taven_sim::ResetCaptures();
      matrix = Matrix(0xA5A5A5A5u);
      coefficients = Untouched();
      // The script must name the message of the operation under test, 5001 or 5002. Channel 300
      // gets no script because the transport refuses it before the agent could answer.
      if (c.deviceCode != 0) taven_sim::ScriptHdcReply(Reply(std::string(op.first) == "set" ? 5001 : 5002, c.deviceCode));
      EXPECT_EQ(static_cast<uint32_t>(op.second(c.mod, c.chn)), c.code);
      const std::string failed = std::string(op.first) + " csc post message failed!";
      // The cases split at 62: codes 0, 9 and 14 log the failure line once, while the complete
      // code 0xA0078008 logs none.
      EXPECT_EQ(CountLogs(failed), c.deviceCode > 62 ? 0u : 1u);
      if (c.deviceCode <= 62) {
        const Site site{op.first == std::string("set") ? "KO_MPI_SYS_SetChnCscMatrix" : "KO_MPI_SYS_GetChnCscMatrix",
                           "sys_wrapper_hdc.cpp"};
        EXPECT_EQ(LineSitesOf(taven_sim::kError, failed), std::vector<Site>{site});
      }
      EXPECT_EQ(ReportCodes(), c.reports);
      // Both sides are true when the matrix kept its marker. A set has no access to the variable,
      // so it stays marked; a get with code 14 overwrites it although the call fails, which makes
      // both sides false.
      EXPECT_EQ(static_cast<uint32_t>(matrix) == 0xA5A5A5A5u, !c.answered || op.first == std::string("set"));
      if (!c.answered) EXPECT_EQ(BytesOf(coefficients), BytesOf(Untouched()));
    }
  }
}

TEST_F(CscMatrixTest, ASetMatrixIsReadBack) {
  const koCSC_COEFFICIENT_S mine = Patterned<koCSC_COEFFICIENT_S>(0x17);
  // The call gets a copy, so the original stays the reference for the comparison below.
  koCSC_COEFFICIENT_S copy = mine;
  ASSERT_EQ(sys_.KO_MPI_SYS_SetChnCscMatrix(kVpc, 6, kUser, &copy), 0);
  // The same channel number under the other module: the second set must not replace the record of
  // the first.
  ASSERT_EQ(sys_.KO_MPI_SYS_SetChnCscMatrix(kVdec, 6, Matrix(4), nullptr), 0);

  koCSC_MATRIX_E matrix = Matrix(0);
  koCSC_COEFFICIENT_S coefficients = Untouched();
  ASSERT_EQ(sys_.KO_MPI_SYS_GetChnCscMatrix(kVpc, 6, &matrix, &coefficients), 0);
  EXPECT_EQ(matrix, kUser);
  EXPECT_EQ(BytesOf(coefficients), BytesOf(mine));
  ASSERT_EQ(sys_.KO_MPI_SYS_GetChnCscMatrix(kVdec, 6, &matrix, &coefficients), 0);
  EXPECT_EQ(static_cast<uint32_t>(matrix), 4u);
  // The variable still held the first record, so zeros here show that the second get overwrote all
  // 192 bytes.
  EXPECT_EQ(BytesOf(coefficients), WireBytes(192, 0));
}

}  // namespace
}  // namespace ovra_test
