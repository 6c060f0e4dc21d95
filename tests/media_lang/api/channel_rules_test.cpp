// The version-100 and version-200 answers on channels, configurations and
// formats, on processor objects of their own; the serialisation of channel
// parameters into the extension area; the configuration exports. (The
// engine answers 200003.)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageProcessorV100.h"
#include "ImageProcessorV200.h"
#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_manager.h"
#include "tvl_ovra.h"

namespace {

using tvl::ovra::ImageProcessorV100;
using tvl::ovra::ImageProcessorV200;
using tvl_test::InnerReports;
using tvl_test::LinesOf;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ChannelRules : public tvl_test::DescTest {};

// Expects exactly one report under `code` and returns its key=value pairs. The size check is not
// fatal, so with no report an empty vector is returned instead of indexing reports[0], and the
// caller's comparison fails as well. Call ResetCaptures first if an earlier step may have filed
// the same code.
std::vector<std::string> OnlyReportPairs(const char* code) {
  const auto reports = taven_sim::FindReports(code);
  EXPECT_EQ(reports.size(), 1u) << code;
  return reports.empty() ? std::vector<std::string>{} : ovra_test::KeyValues(reports[0]);
}

// Reads the extension area as 32-bit words, taking the length in bytes from extendInfoLen: 24
// bytes give 6 words. With a length of 0 the area is not touched. A trailing part shorter than a
// word would be dropped, so callers compare extendInfoLen separately.
std::vector<uint32_t> Words(const tvlovraChannelDesc& desc) {
  std::vector<uint32_t> words(desc.ovraDesc.extendInfoLen / 4);
  if (!words.empty()) std::memcpy(words.data(), desc.ovraDesc.extendInfo, words.size() * 4);
  return words;
}

// A parameter record of `length` bytes put into the map directly.
tvl::ovra::OvraChannelParam RawRecord(uint64_t length) {
  // The trailing () zeroes the bytes. The array deleter is needed because a shared_ptr<uint8_t>
  // would otherwise release the new[] block with plain delete.
  std::shared_ptr<uint8_t> bytes(new uint8_t[length](), std::default_delete<uint8_t[]>());
  return tvl::ovra::OvraChannelParam{length, bytes};
}

// Runs each check through a pointer to member, so one loop covers all three validators. Format 19
// passes as input and 20 does not; format 0 passes as input but is refused as output and by the
// JPEG decoder check.
TEST_F(ChannelRules, Version100FormatSets) {
  ImageProcessorV100 p;
  struct Case {
    tvlovraError (ImageProcessorV100::*check)(tvlovraPixelFormat);
    uint32_t format;
    tvlovraError expected;
  };
  const Case cases[] = {
      {&ImageProcessorV100::ValidateVpcInputFormat, 19, 0},
      {&ImageProcessorV100::ValidateVpcInputFormat, 20, 100027},
      {&ImageProcessorV100::ValidateVpcInputFormat, 0, 0},
      {&ImageProcessorV100::ValidateVpcInputFormat, 1000, 100027},
      {&ImageProcessorV100::ValidateVpcOutputFormat, 0, 100027},
      {&ImageProcessorV100::ValidateVpcOutputFormat, 2, 0},
      {&ImageProcessorV100::ValidateJpegdOutputFormat, 10000, 0},
      {&ImageProcessorV100::ValidateJpegdOutputFormat, 7, 100027},
      {&ImageProcessorV100::ValidateJpegdOutputFormat, 0, 100027},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((p.*c.check)(static_cast<tvlovraPixelFormat>(c.format)), c.expected) << c.format;
  }
  // These validators speak through their return value only: even the refusals in the table leave
  // no log line.
  EXPECT_TRUE(ovra_test::LogTexts().empty());
}

// The same table technique for version 200, where each operation has a set of its own. Format 1000
// is good as input but not as output, and 10000 passes only the decoder check of the three that
// are asked about it.
TEST_F(ChannelRules, Version200FormatSets) {
  ImageProcessorV200 p;
  using Check = tvlovraError (ImageProcessorV200::*)(tvlovraPixelFormat);
  const Check in = &ImageProcessorV200::ValidateVpcInputFormat;
  const Check out = &ImageProcessorV200::ValidateVpcOutputFormat;
  const Check jpegd = &ImageProcessorV200::ValidateJpegdOutputFormat;
  const Check borderIn = &ImageProcessorV200::ValidateMakeBorderInputFormat;
  const Check borderOut = &ImageProcessorV200::ValidateMakeBorderOutputFormat;
  const Check convert = &ImageProcessorV200::ValidateConvertColorOutputFormat;
  const Check equalize = &ImageProcessorV200::ValidateEqualizeHistFormat;
  const Check pyr = &ImageProcessorV200::ValidatePyrDownFormat;
  struct Case {
    Check check;
    uint32_t format;
    tvlovraError expected;
  };
  // Many rows sit in pairs on both sides of an edge: input takes 17 and refuses 18, equalisation
  // takes 13 and refuses 14, the pyramid takes 0 and refuses 1. Format 0 passes the decoder check
  // here, although version 100 refuses it.
  const Case cases[] = {
      {in, 1000, 0},      {borderIn, 1000, 0},  {out, 1000, 100027},   {in, 17, 0},         {in, 18, 100027},
      {jpegd, 10000, 0},  {in, 10000, 100027},  {out, 10000, 100027},  {jpegd, 0, 0},       {jpegd, 7, 100027},
      {out, 5, 100027},   {out, 11, 0},         {convert, 12, 0},      {convert, 10, 100027},
      {borderOut, 17, 0}, {equalize, 13, 0},    {equalize, 14, 100027}, {pyr, 0, 0},        {pyr, 1, 100027},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((p.*c.check)(static_cast<tvlovraPixelFormat>(c.format)), c.expected) << c.format;
  }
  EXPECT_EQ(p.ValidateCalcHistFormat(PIXEL_FORMAT_BGR_888), 0);
  EXPECT_EQ(p.ValidateCalcHistFormat(PIXEL_FORMAT_ARGB_8888), 100027);
  EXPECT_EQ(p.ValidateCalcHistFormat(PIXEL_FORMAT_YVU_PLANAR_422), 0);
}

// Version 100 takes interpolation 0 to 4 and no channel mode at all. The range is enforced twice,
// by the setter and by the validator, with different return codes and report codes.
TEST_F(ChannelRules, Version100InterpolationAndMode) {
  ImageProcessorV100 p;
  tvlovraResizeConfig config{};
  EXPECT_EQ(p.tvlovraSetResizeConfigInterpolation(&config, 4), 0);
  EXPECT_EQ(config.ovraResizeConfig.interpolation, 4u);
  EXPECT_EQ(p.ValidateOvraResizeConfig(&config), 0);

  // A refused value must not reach the configuration: after the attempt with 5 the field still
  // holds 4.
  EXPECT_EQ(p.tvlovraSetResizeConfigInterpolation(&config, 5), 100000);
  EXPECT_EQ(config.ovraResizeConfig.interpolation, 4u);
  EXPECT_EQ(LinesOf("tvlovraSetResizeConfigInterpolation",
                    "the current interpolation[5] is not support, only supporte [0,4]"),
            1u);
  EXPECT_EQ(OnlyReportPairs("EH0001"),
            (std::vector<std::string>{"param=interpolation", "value=5", "reason=only supporte [0,4]"}));

  taven_sim::ResetCaptures();
  // Writing the field directly goes round the setter, so only the validator can catch the 5. It
  // answers 200006, while a null configuration gives 100000.
  config.ovraResizeConfig.interpolation = 5;
  EXPECT_EQ(p.ValidateOvraResizeConfig(&config), 200006);
  EXPECT_EQ(OnlyReportPairs("EH0006"),
            (std::vector<std::string>{"feature=interpolation", "reason=interpolation only can be set [0,4]"}));
  EXPECT_EQ(p.ValidateOvraResizeConfig(nullptr), 100000);
  EXPECT_EQ(p.tvlovraSetResizeConfigInterpolation(nullptr, 0), 100000);

  taven_sim::ResetCaptures();
  tvlovraChannelDesc desc;
  // Presetting 15 makes a stray write of 1 or 16 visible. Setting 15 again is refused too, so the
  // refusal does not depend on the value.
  desc.ovraDesc.channelMode = 15;
  for (uint32_t mode : {1u, 15u, 16u}) EXPECT_EQ(p.tvlovraSetChannelDescMode(&desc, mode), 200006);
  EXPECT_EQ(desc.ovraDesc.channelMode, 15u);
  // One inner report for each of the three calls.
  EXPECT_EQ(InnerReports("[Set][Mode]Setting mode for channel desc is not supported in this version. Please check."),
            3u);
}

// Version 200 narrows interpolation to 0 to 2 and does allow a mode to be set. Its setter reports
// a bad interpolation as EH0006, not EH0001 as version 100 does.
TEST_F(ChannelRules, Version200InterpolationAndMode) {
  ImageProcessorV200 p;
  tvlovraResizeConfig config{};
  EXPECT_EQ(p.tvlovraSetResizeConfigInterpolation(&config, 2), 0);
  EXPECT_EQ(p.tvlovraSetResizeConfigInterpolation(&config, 3), 100000);
  EXPECT_EQ(config.ovraResizeConfig.interpolation, 2u);
  EXPECT_EQ(OnlyReportPairs("EH0006"),
            (std::vector<std::string>{"feature=the current interpolation[3]", "reason=not support"}));
  // Setter and validator both file EH0006 here, so without this reset the next OnlyReportPairs
  // would find two reports.
  taven_sim::ResetCaptures();
  config.ovraResizeConfig.interpolation = 3;
  EXPECT_EQ(p.ValidateOvraResizeConfig(&config), 200006);
  EXPECT_EQ(OnlyReportPairs("EH0006"),
            (std::vector<std::string>{"feature=interpolation", "reason=interpolation only can be set [0,2]"}));

  tvlovraChannelDesc desc;
  desc.ovraDesc.channelMode = 15;
  // Modes 0 and 16 are refused and leave the preset 15 alone; mode 1 is stored below. The captures
  // are reset on each pass because both refusals file the same code.
  for (uint32_t mode : {0u, 16u}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(p.tvlovraSetChannelDescMode(&desc, mode), 100000);
    EXPECT_EQ(OnlyReportPairs("EH0006"), (std::vector<std::string>{"feature=the current mode[" +
                                                                       std::to_string(mode) + "]",
                                                                   "reason=not support"}));
  }
  EXPECT_EQ(desc.ovraDesc.channelMode, 15u);
  EXPECT_EQ(p.tvlovraSetChannelDescMode(&desc, 1), 0);
  EXPECT_EQ(desc.ovraDesc.channelMode, 1u);
  EXPECT_EQ(p.tvlovraSetChannelDescMode(nullptr, 1), 100000);
}

// Follows parameters from the setters into the descriptor's map and back out through the getters,
// including refusals, defaults, repeated sets and null arguments.
TEST_F(ChannelRules, Version200ParameterSettersAndGetters) {
  ImageProcessorV200 p;
  tvlovraChannelDesc desc;
  struct Refusal {
    tvlovraError (ImageProcessorV200::*set)(tvlovraChannelDesc*, uint32_t);
    uint32_t value;
    const char* param;
    const char* reason;
  };
  // The height and width values are one past the maximum of 8192, and precision mode 3 is one past
  // the last permitted value.
  const Refusal refusals[] = {
      {&ImageProcessorV200::tvlovraSetChannelDescMatrix, 6, "matrixFormat", "not supported in this version"},
      {&ImageProcessorV200::tvlovraSetChannelDescHeight, 8193, "height", "is larger than max resolution ratio[8192]"},
      {&ImageProcessorV200::tvlovraSetChannelDescWidth, 8193, "width", "is larger than max resolution ratio[8192]"},
      {&ImageProcessorV200::tvlovraSetJpegdPrecisionMode, 3, "precisionMode", "is not one of (0, 1, 2)"},
  };
  for (const Refusal& r : refusals) {
    taven_sim::ResetCaptures();
    EXPECT_EQ((p.*r.set)(&desc, r.value), 100000) << r.param;
    EXPECT_EQ(OnlyReportPairs("EH0001"),
              (std::vector<std::string>{std::string("param=") + r.param, "value=" + std::to_string(r.value),
                                        std::string("reason=") + r.reason}));
  }
  // A refused value leaves no entry behind, so the getters below still see a descriptor on which
  // nothing was set.
  EXPECT_TRUE(desc.params.empty());

  // With no entry in the map the getters succeed and write a default: 8192 for the width, 0 for
  // the matrix.
  uint32_t value = 1;
  EXPECT_EQ(p.tvlovraGetChannelDescWidth(&desc, &value), 0);
  EXPECT_EQ(value, 8192u);
  EXPECT_EQ(p.tvlovraGetChannelDescMatrix(&desc, &value), 0);
  EXPECT_EQ(value, 0u);
  // Three sets of the same parameter end in one entry under key 2: a later set replaces the
  // earlier value, and 0 is accepted.
  EXPECT_EQ(p.tvlovraSetChannelDescHeight(&desc, 0), 0);
  EXPECT_EQ(p.tvlovraSetChannelDescHeight(&desc, 1080), 0);
  EXPECT_EQ(p.tvlovraSetChannelDescHeight(&desc, 720), 0);
  ASSERT_EQ(desc.params.size(), 1u);
  ASSERT_EQ(desc.params.count(2), 1u);
  // A record is two 32-bit words, a tag and then the value, 8 bytes together. For the height this
  // is 0x40005 followed by 720.
  uint32_t record[2];
  std::memcpy(record, desc.params[2].value.get(), sizeof(record));
  EXPECT_EQ(record[0], 0x40005u);
  EXPECT_EQ(record[1], 720u);
  EXPECT_EQ(desc.params[2].length, 8u);
  EXPECT_EQ(p.tvlovraGetChannelDescHeight(&desc, &value), 0);
  EXPECT_EQ(value, 720u);

  // Null descriptors and out-pointers.
  taven_sim::ResetCaptures();
  EXPECT_EQ(p.tvlovraSetChannelDescWidth(nullptr, 1), 100000);
  // Read straight after the first null call, since OnlyReportPairs wants exactly one report.
  EXPECT_EQ(OnlyReportPairs("EH0002"), (std::vector<std::string>{"param=channelDesc or extendInfo"}));
  EXPECT_EQ(p.tvlovraGetChannelDescHeight(nullptr, &value), 100000);
  EXPECT_EQ(p.tvlovraGetChannelDescHeight(&desc, nullptr), 100000);
  EXPECT_EQ(p.tvlovraGetChannelDescWidth(&desc, nullptr), 100000);
  EXPECT_EQ(p.tvlovraGetChannelDescMatrix(&desc, nullptr), 100000);
}

// An entry can exist in the map while its record pointer is null. Setters and getters must then
// answer 100000 and log the name of the record, rather than write or read through the pointer.
TEST_F(ChannelRules, Version200EntriesWithoutRecord) {
  ImageProcessorV200 p;
  tvlovraChannelDesc desc;
  // The length claims 8 bytes although no record is there, so the pointer itself has to be
  // checked.
  for (int kind : {1, 2, 3, 5}) desc.params[kind] = tvl::ovra::OvraChannelParam{8, nullptr};
  struct Case {
    const char* op;
    std::function<tvlovraError()> call;
    const char* name;
    // Total number of reports the call files. Of these calls only the matrix getter files one; the
    // others just log.
    size_t reports;
  };
  uint32_t value = 0;
  const std::vector<Case> cases = {
      {"tvlovraSetChannelDescMatrix", [&] { return p.tvlovraSetChannelDescMatrix(&desc, 1); }, "ovraCscMatrixConfig", 0},
      {"tvlovraSetChannelDescHeight", [&] { return p.tvlovraSetChannelDescHeight(&desc, 1); }, "heightConfig", 0},
      {"tvlovraSetChannelDescWidth", [&] { return p.tvlovraSetChannelDescWidth(&desc, 1); }, "widthConfig", 0},
      {"tvlovraSetJpegdPrecisionMode", [&] { return p.tvlovraSetJpegdPrecisionMode(&desc, 1); }, "precisionModeConfig", 0},
      {"tvlovraGetChannelDescMatrix", [&] { return p.tvlovraGetChannelDescMatrix(&desc, &value); }, "ovraCscMatrixConfig", 1},
      {"tvlovraGetChannelDescHeight", [&] { return p.tvlovraGetChannelDescHeight(&desc, &value); }, "heightConfig", 0},
      {"tvlovraGetChannelDescWidth", [&] { return p.tvlovraGetChannelDescWidth(&desc, &value); }, "widthConfig", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), 100000);
    EXPECT_EQ(taven_sim::CountLogs(std::string("[Check][") + c.name + "]param must not be null."), 1u);
    EXPECT_EQ(taven_sim::Reports().size(), c.reports);
  }
}

// Checks the words written to the extension area: the records follow each other in ascending kind,
// each as tag and value.
TEST_F(ChannelRules, SerialisationOfTheParameters) {
  ImageProcessorV200 p;
  struct Case {
    const char* name;
    uint32_t mode;
    std::vector<std::pair<int, uint32_t>> params;  // kind 1 matrix, 2 height, 3 width
    std::vector<uint32_t> words;
  };
  // When parameters are present but no matrix, modes 15 and 1 gain a closing record {0x40003, 0};
  // mode 2 does not. So height and width in mode 15 give three records, 24 bytes. A matrix set by
  // the caller takes the place of that extra record, and with no parameters nothing is added even
  // in mode 15.
  const std::vector<Case> cases = {
      {"none", 15, {}, {}},
      {"height and width", 15, {{2, 1080}, {3, 1920}}, {0x40005, 1080, 0x40004, 1920, 0x40003, 0}},
      {"matrix too", 15, {{1, 2}, {2, 1080}, {3, 1920}}, {0x40003, 2, 0x40005, 1080, 0x40004, 1920}},
      {"width only, no VPC", 2, {{3, 640}}, {0x40004, 640}},
      {"width only, VPC", 1, {{3, 640}}, {0x40004, 640, 0x40003, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvlovraChannelDesc desc;
    desc.ovraDesc.channelMode = c.mode;
    // A stale length that serialisation must overwrite, also with 0 when there are no parameters.
    desc.ovraDesc.extendInfoLen = 99;
    for (const auto& param : c.params) {
      const tvlovraError ret = param.first == 1   ? p.tvlovraSetChannelDescMatrix(&desc, param.second)
                               : param.first == 2 ? p.tvlovraSetChannelDescHeight(&desc, param.second)
                                                  : p.tvlovraSetChannelDescWidth(&desc, param.second);
      ASSERT_EQ(ret, 0);
    }
    EXPECT_EQ(p.SetOvraParamToOvraChannel(&desc), 0);
    EXPECT_EQ(desc.ovraDesc.extendInfoLen, c.words.size() * 4);
    EXPECT_EQ(Words(desc), c.words);
  }
}

// The records may fill 1024 bytes exactly but not one more.
TEST_F(ChannelRules, ExtensionAreaLimit) {
  ImageProcessorV200 p;
  tvlovraChannelDesc full;
  // Mode 2 keeps the extra matrix record out, so the sum is just 1000 + 24 = 1024.
  full.ovraDesc.channelMode = 2;
  full.params[1] = RawRecord(1000);
  full.params[2] = RawRecord(24);
  EXPECT_EQ(p.SetOvraParamToOvraChannel(&full), 0);
  EXPECT_EQ(full.ovraDesc.extendInfoLen, 1024u);

  tvlovraChannelDesc over;
  // The preset 7 shows that a failed serialisation leaves the length as it was; the records here
  // come to 1000 + 25 = 1025.
  over.ovraDesc.extendInfoLen = 7;
  over.params[1] = RawRecord(1000);
  over.params[2] = RawRecord(25);
  EXPECT_EQ(p.SetOvraParamToOvraChannel(&over), 500001);
  EXPECT_EQ(over.ovraDesc.extendInfoLen, 7u);
  EXPECT_EQ(InnerReports("[Check][Offset] offset 1025 can not be larger than 1024"), 1u);

  // The compatibility record must fit as well.
  tvlovraChannelDesc vpc;
  vpc.ovraDesc.channelMode = 15;
  // 1020 bytes would fit alone, but mode 15 without a matrix adds 8 more, which makes 1028.
  vpc.params[2] = RawRecord(1020);
  EXPECT_EQ(p.SetOvraParamToOvraChannel(&vpc), 500001);
  EXPECT_EQ(InnerReports("[Check][Offset] offset 1028 can not be larger than 1024"), 1u);

  taven_sim::ResetCaptures();
  tvlovraChannelDesc missing;
  // A missing record is answered with 100000, not with the 500001 of an overfull area.
  missing.params[3] = tvl::ovra::OvraChannelParam{8, nullptr};
  EXPECT_EQ(p.SetOvraParamToOvraChannel(&missing), 100000);
  EXPECT_EQ(taven_sim::CountLogs("[Check][it.second.value.get()]param must not be null."), 1u);
}

// The creation answers a failed serialisation with 100000; the command-list
// buffer stays with the descriptor until it is destroyed.
TEST_F(ChannelRules, CreationWithAnOverfullExtensionArea) {
  tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  // One byte over the limit, so this single record is enough to make serialisation fail.
  desc->params[1] = RawRecord(1025);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraCreateChannel(desc), 100000);
  // The caller sees only 100000; the inner code 500001 appears in the report alone.
  EXPECT_EQ(InnerReports("[Set][OvraParam]set ovra parameter failed, errorCode = 500001"), 1u);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_NE(desc->cmdListBuffer.data, 0u);
  EXPECT_EQ(tvlovraDestroyChannelDesc(desc), 0);
}

TEST_F(ChannelRules, RoiConfigurations) {
  // The arguments run left, right, top, bottom, and 65535 is the largest value each takes.
  tvlovraRoiConfig* roi = tvlovraCreateRoiConfig(0, 65535, 0, 65535);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->right, 65535);
  // Puts 65536 in each of the four places in turn, so every bound is shown to be checked. Cut down
  // to 16 bits it would become 0.
  for (int place = 0; place < 4; ++place) {
    uint32_t v[4] = {1, 2, 3, 4};
    v[place] = 65536;
    EXPECT_EQ(tvlovraCreateRoiConfig(v[0], v[1], v[2], v[3]), nullptr);
  }
  EXPECT_TRUE(taven_sim::Reports().empty());

  // The setters differ in how they tell of an excess value: left files an EH0001 report, top only
  // logs a line. Both return 100000.
  EXPECT_EQ(tvlovraSetRoiConfigLeft(roi, 70000), 100000);
  EXPECT_EQ(OnlyReportPairs("EH0001"),
            (std::vector<std::string>{"param=left", "value=70000", "reason=great than UINT16_MAX"}));
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraSetRoiConfigTop(roi, 70000), 100000);
  EXPECT_EQ(LinesOf("tvlovraSetRoiConfigTop", "param great than UINT16_MAX."), 1u);
  EXPECT_TRUE(taven_sim::Reports().empty());
  // Only the third value is out of range, yet left and right keep their old values too: the four
  // bounds are stored together or not at all.
  EXPECT_EQ(tvlovraSetRoiConfig(roi, 1, 2, 70000, 4), 100000);
  EXPECT_EQ(roi->left, 0);
  EXPECT_EQ(roi->right, 65535);
  EXPECT_EQ(roi->top, 0);
  EXPECT_EQ(roi->bottom, 65535);
  EXPECT_EQ(tvlovraSetRoiConfig(roi, 1, 2, 3, 4), 0);
  EXPECT_EQ(tvlovraSetRoiConfigBottom(roi, 9), 0);
  EXPECT_EQ(roi->top, 3);
  EXPECT_EQ(roi->bottom, 9);
  EXPECT_EQ(tvlovraSetRoiConfigRight(nullptr, 1), 100000);
  EXPECT_EQ(OnlyReportPairs("EH0002"), (std::vector<std::string>{"param=config"}));
  EXPECT_EQ(tvlovraDestroyRoiConfig(roi), 0);
  EXPECT_EQ(tvlovraDestroyRoiConfig(nullptr), 0);
}

TEST_F(ChannelRules, ResizeAndJpegEncodeConfigurations) {
  tvlovraResizeConfig* resize = tvlovraCreateResizeConfig();
  tvlovraJpegeConfig* jpege = tvlovraCreateJpegeConfig();
  ASSERT_NE(resize, nullptr);
  ASSERT_NE(jpege, nullptr);
  EXPECT_EQ(tvlovraGetResizeConfigInterpolation(resize), 0u);
  EXPECT_EQ(tvlovraGetJpegeConfigLevel(jpege), 0u);
  EXPECT_EQ(resize->ovraResizeConfig.extendInfoLen, 0u);
  EXPECT_EQ(tvlovraSetResizeConfigInterpolation(resize, 2), 0);
  // The exported setter follows the version-200 range here: 3 is refused and the earlier 2 stays.
  EXPECT_EQ(tvlovraSetResizeConfigInterpolation(resize, 3), 100000);
  EXPECT_EQ(tvlovraGetResizeConfigInterpolation(resize), 2u);
  // The level is stored as given, with no upper bound at this value.
  EXPECT_EQ(tvlovraSetJpegeConfigLevel(jpege, 123456), 0);
  EXPECT_EQ(tvlovraGetJpegeConfigLevel(jpege), 123456u);
  taven_sim::ResetCaptures();
  // These getters return the value itself and have no error code, so null gives 0, the same as a
  // fresh configuration. Only the log line tells the two apart.
  EXPECT_EQ(tvlovraGetJpegeConfigLevel(nullptr), 0u);
  EXPECT_EQ(tvlovraGetResizeConfigInterpolation(nullptr), 0u);
  EXPECT_EQ(LinesOf("tvlovraGetJpegeConfigLevel", "jpegeConfig is null"), 1u);
  EXPECT_EQ(LinesOf("tvlovraGetResizeConfigInterpolation", "resizeConfig was nullptr."), 1u);
  EXPECT_EQ(tvlovraSetJpegeConfigLevel(nullptr, 1), 100000);
  EXPECT_EQ(OnlyReportPairs("EH0002"), (std::vector<std::string>{"param=jpegeConfig"}));
  EXPECT_EQ(tvlovraDestroyResizeConfig(resize), 0);
  EXPECT_EQ(tvlovraDestroyJpegeConfig(jpege), 0);
  EXPECT_EQ(tvlovraDestroyJpegeConfig(nullptr), 0);
}

// With no processor installed, creation returns null and the other calls answer 500000.
TEST_F(ChannelRules, ConfigurationsWithoutAProcessor) {
  // It needs a name: an unnamed temporary would be destroyed at the end of this statement, before
  // the calls below.
  tvl::ovra::OvraManager::ScopedProcessors none(nullptr, nullptr);
  const std::string checked = "[Check][Imageprocessor]image processor is null.";
  EXPECT_EQ(tvlovraCreateRoiConfig(1, 2, 3, 4), nullptr);
  // With a processor, destroying null succeeds with 0, so the processor must be checked before the
  // argument.
  EXPECT_EQ(tvlovraDestroyRoiConfig(nullptr), 500000);
  EXPECT_EQ(LinesOf("tvlovraCreateRoiConfig", checked), 1u);
  EXPECT_EQ(LinesOf("tvlovraDestroyRoiConfig", checked), 1u);
  // The two region calls file an inner report besides their log line. The resize and JPEG calls
  // after the reset only log, which the last check of the test confirms.
  EXPECT_EQ(InnerReports(checked), 2u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraCreateResizeConfig(), nullptr);
  EXPECT_EQ(tvlovraDestroyResizeConfig(nullptr), 500000);
  EXPECT_EQ(tvlovraCreateJpegeConfig(), nullptr);
  EXPECT_EQ(tvlovraDestroyJpegeConfig(nullptr), 500000);
  // Made on the stack, because the create call cannot supply one here.
  tvlovraResizeConfig resize{};
  EXPECT_EQ(tvlovraSetResizeConfigInterpolation(&resize, 1), 500000);
  for (const char* op : {"tvlovraCreateResizeConfig", "tvlovraDestroyResizeConfig", "tvlovraCreateJpegeConfig",
                         "tvlovraDestroyJpegeConfig", "tvlovraSetResizeConfigInterpolation"}) {
    EXPECT_EQ(LinesOf(op, "image processor is null."), 1u) << op;
  }
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace
