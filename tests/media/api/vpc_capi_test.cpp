// The vision C API over the recording fakes: which operation every export
// reaches on each chip type, the chip gates and their reasons, the answers
// to a missing interface, the follow-up of channel creation on chip type 4,
// and the records passed to the operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../layout/layout_test_support.h"
#include "capi_fakes.h"
#include "ko_mpi_vpc.h"

namespace {

using ovra_test::Fakes;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::UseChip;

// Exports return int32_t and this code has its top bit set, so as a signed value it is negative.
// The tests cast the answer to uint32_t before comparing.
constexpr uint32_t kNotSupport = 0xA0078008u;

// How an export answers when no interface is installed, as checked by
// MissingInterfaceIsAnsweredByTheExportsFamily: R gives 0xA0078015 and one EN9999 report, L gives
// the same code without a report, P gives 0xA0078006 without a report. The log line is the same
// for the three.
enum Missing { R, L, P };

// One row per export. CoversEveryExport holds the names against the symbol list, the operation
// test runs each row on five chip types, and the missing-interface test runs it once with no
// family installed. A new export needs a row here or the first of these fails.
struct Export {
  const char* name;
  // Calls the export with fixed arguments, mostly null, because the table tests look only at which
  // operation is reached, the code, the log and the reports. Checks on the arguments themselves
  // have tests of their own further down.
  std::function<int32_t()> call;
  Missing missing;
  // Null only where the gate leaves out 5, 7 and 8. The refusal branch then ends the check before
  // this pointer is compared with a string, so a row that admits one of these chip types must name
  // an operation.
  const char* newOp;     // chip types 5, 7 and 8
  // Null only where the gate leaves out 2 and 4, for the same reason as newOp. It may equal newOp,
  // for exports that use one operation on both kinds of chip.
  const char* legacyOp;  // chip types 2 and 4
  // The chip types that are let through. An empty set means no gate at all, not a gate that
  // refuses everything, so the test asks for empty() before it looks up the chip type.
  std::set<uint32_t> gate;
  // Compared to the last character, including whether it ends in a full stop, which differs
  // between rows. It must be set whenever gate is not empty, since the test builds a std::string
  // from it; ungated rows leave it null.
  const char* reason;  // of a refusal outside the gate
};

// The empty gate, named so that ungated rows read clearly. Each row takes its own copy when the
// table is built.
const std::set<uint32_t> kAll = {};

// Builds the table on the first call and hands out the same one afterwards, so the reference stays
// valid for the whole run and the tests can loop over it directly.
const std::vector<Export>& Exports() {
  // Zeroed records for the exports that take one. They are static so that the lambdas below can
  // name them without a capture and still use them long after this function has returned.
  static const ko_vpc_make_border_info border{};
  static const ko_vpc_blending_config blending{};
  static const std::vector<Export> exports = {
      // Chosen by edition.
      {"ko_mpi_vpc_create_chn", [] { return ko_mpi_vpc_create_chn(1, nullptr); }, R, "ko_mpi_vpc_create_chn",
       "KO_MPI_VPC_CreateChn", kAll, nullptr},
      {"ko_mpi_vpc_sys_create_chn", [] { return ko_mpi_vpc_sys_create_chn(nullptr, nullptr); }, R,
       "ko_mpi_vpc_sys_create_chn", "KO_MPI_VPC_SysCreateChn", kAll, nullptr},
      {"ko_mpi_vpc_destroy_chn", [] { return ko_mpi_vpc_destroy_chn(1); }, R, "ko_mpi_vpc_destroy_chn",
       "KO_MPI_VPC_DestroyChn", kAll, nullptr},
      {"ko_mpi_vpc_get_process_result", [] { return ko_mpi_vpc_get_process_result(1, 2, 3); }, R,
       "ko_mpi_vpc_get_process_result", "KO_MPI_VPC_GetProcessResult", kAll, nullptr},
      {"ko_mpi_vpc_resize", [] { return ko_mpi_vpc_resize(1, nullptr, nullptr, 1.0, 1.0, 0, nullptr, 0); }, R,
       "ko_mpi_vpc_resize", "KO_MPI_VPC_Resize", kAll, nullptr},
      {"ko_mpi_vpc_crop", [] { return ko_mpi_vpc_crop(1, nullptr, nullptr, 1, nullptr, 0); }, R, "ko_mpi_vpc_crop",
       "KO_MPI_VPC_Crop", kAll, nullptr},
      {"ko_mpi_vpc_crop_resize", [] { return ko_mpi_vpc_crop_resize(1, nullptr, nullptr, 1, nullptr, 0); }, R,
       "ko_mpi_vpc_crop_resize", "KO_MPI_VPC_CropResize", kAll, nullptr},
      {"ko_mpi_vpc_crop_resize_paste", [] { return ko_mpi_vpc_crop_resize_paste(1, nullptr, nullptr, 1, nullptr, 0); },
       R, "ko_mpi_vpc_crop_resize_paste", "KO_MPI_VPC_CropResizePaste", kAll, nullptr},
      {"ko_mpi_vpc_crop_resize_make_border",
       [] { return ko_mpi_vpc_crop_resize_make_border(1, nullptr, nullptr, 1, nullptr, 0); }, R,
       "ko_mpi_vpc_crop_resize_make_border", "KO_MPI_VPC_CropResizeMakeBorder", kAll, nullptr},
      {"ko_mpi_vpc_convert_color", [] { return ko_mpi_vpc_convert_color(1, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_convert_color", "KO_MPI_VPC_ConvertColor", kAll, nullptr},
      {"ko_mpi_vpc_convert_color_v2",
       [] { return ko_mpi_vpc_convert_color_v2(1, nullptr, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_convert_color_v2", "KO_MPI_VPC_ConvertColorV2", kAll, nullptr},
      {"ko_mpi_vpc_convert_color_to_yuv420",
       [] { return ko_mpi_vpc_convert_color_to_yuv420(1, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_convert_color_to_yuv420", "KO_MPI_VPC_ConvertColor2Yuv420", kAll, nullptr},
      {"ko_mpi_vpc_copy_make_border",
       [] { return ko_mpi_vpc_copy_make_border(1, nullptr, nullptr, border, nullptr, 0); }, R,
       "ko_mpi_vpc_copy_make_border", "KO_MPI_VPC_CopyMakeBorder", kAll, nullptr},
      {"ko_mpi_vpc_equalize_hist", [] { return ko_mpi_vpc_equalize_hist(1, nullptr, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_equalize_hist", "KO_MPI_VPC_EqualizeHist", kAll, nullptr},
      {"ko_mpi_vpc_batch_crop_resize_paste",
       [] { return ko_mpi_vpc_batch_crop_resize_paste(1, nullptr, 1, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_batch_crop_resize_paste", "KO_MPI_VPC_BatchCropResizePaste", kAll, nullptr},
      {"ko_mpi_vpc_batch_crop_resize_make_border",
       [] { return ko_mpi_vpc_batch_crop_resize_make_border(1, nullptr, 1, nullptr, nullptr, nullptr, 0); }, R,
       "ko_mpi_vpc_batch_crop_resize_make_border", "KO_MPI_VPC_BatchCropResizeMakeBorder", kAll, nullptr},
      // The legacy operation everywhere.
      {"ko_mpi_vpc_calc_hist", [] { return ko_mpi_vpc_calc_hist(1, nullptr, nullptr, nullptr, 0); }, R,
       "KO_MPI_VPC_CalcHist", "KO_MPI_VPC_CalcHist", kAll, nullptr},
      {"ko_mpi_vpc_pyrdown", [] { return ko_mpi_vpc_pyrdown(1, nullptr, nullptr, 1, nullptr, 16, border, nullptr, 0); },
       R, "KO_MPI_VPC_PyrDown", "KO_MPI_VPC_PyrDown", kAll, nullptr},
      // The lower-case operation everywhere.
      {"ko_mpi_vpc_sys_create_stream_chn", [] { return ko_mpi_vpc_sys_create_stream_chn(1, nullptr, nullptr); }, P,
       "ko_mpi_vpc_sys_create_stream_chn", "ko_mpi_vpc_sys_create_stream_chn", kAll, nullptr},
      {"ko_mpi_vpc_set_perf_interval", [] { return ko_mpi_vpc_set_perf_interval(1, 5); }, P,
       "ko_mpi_vpc_set_perf_interval", "ko_mpi_vpc_set_perf_interval", kAll, nullptr},
      {"ko_mpi_vpc_threshold_intensity_3d", [] { return ko_mpi_vpc_threshold_intensity_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_threshold_intensity_3d", "ko_mpi_vpc_threshold_intensity_3d", kAll, nullptr},
      {"ko_mpi_vpc_mask_intensity_3d", [] { return ko_mpi_vpc_mask_intensity_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_mask_intensity_3d", "ko_mpi_vpc_mask_intensity_3d", kAll, nullptr},
      {"ko_mpi_vpc_scale_intensity_range_3d",
       [] { return ko_mpi_vpc_scale_intensity_range_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_scale_intensity_range_3d", "ko_mpi_vpc_scale_intensity_range_3d", kAll, nullptr},
      {"ko_mpi_vpc_spacing_3d", [] { return ko_mpi_vpc_spacing_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_spacing_3d", "ko_mpi_vpc_spacing_3d", kAll, nullptr},
      {"ko_mpi_vpc_warp_affine_3d", [] { return ko_mpi_vpc_warp_affine_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_warp_affine_3d", "ko_mpi_vpc_warp_affine_3d", kAll, nullptr},
      {"ko_mpi_vpc_orientation_3d", [] { return ko_mpi_vpc_orientation_3d(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_orientation_3d", "ko_mpi_vpc_orientation_3d", kAll, nullptr},
      {"ko_mpi_vpc_get_rotation_matrix",
       [] {
         return ko_mpi_vpc_get_rotation_matrix({1.0f, 2.0f}, 30.0, 1.0, nullptr);
       },
       P, "ko_mpi_vpc_get_rotation_matrix", "ko_mpi_vpc_get_rotation_matrix", kAll, nullptr},
      {"ko_mpi_vpc_get_affine_transform", [] { return ko_mpi_vpc_get_affine_transform(nullptr, nullptr); }, P,
       "ko_mpi_vpc_get_affine_transform", "ko_mpi_vpc_get_affine_transform", kAll, nullptr},
      {"ko_mpi_vpc_warp_affine", [] { return ko_mpi_vpc_warp_affine(1, nullptr, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_warp_affine", "ko_mpi_vpc_warp_affine", kAll, nullptr},
      {"ko_mpi_vpc_get_lut_mem_size", [] { return ko_mpi_vpc_get_lut_mem_size(64, 64, nullptr); }, P,
       "ko_mpi_vpc_get_lut_mem_size", "ko_mpi_vpc_get_lut_mem_size", kAll, nullptr},
      {"ko_mpi_vpc_get_affine_lut", [] { return ko_mpi_vpc_get_affine_lut(nullptr, 0, nullptr); }, P,
       "ko_mpi_vpc_get_affine_lut", "ko_mpi_vpc_get_affine_lut", kAll, nullptr},
      {"ko_mpi_vpc_get_perspective_lut", [] { return ko_mpi_vpc_get_perspective_lut(nullptr, 0, nullptr); }, P,
       "ko_mpi_vpc_get_perspective_lut", "ko_mpi_vpc_get_perspective_lut", kAll, nullptr},
      {"ko_mpi_vpc_lut_remap", [] { return ko_mpi_vpc_lut_remap(1, nullptr, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_lut_remap", "ko_mpi_vpc_lut_remap", kAll, nullptr},
      {"ko_mpi_vpc_flip", [] { return ko_mpi_vpc_flip(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_flip",
       "ko_mpi_vpc_flip", kAll, nullptr},
      {"ko_mpi_vpc_blending", [] { return ko_mpi_vpc_blending(1, nullptr, 2, blending, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_blending", "ko_mpi_vpc_blending", kAll, nullptr},
      {"ko_mpi_vpc_rotate", [] { return ko_mpi_vpc_rotate(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_rotate",
       "ko_mpi_vpc_rotate", kAll, nullptr},
      {"ko_mpi_vpc_median_blur", [] { return ko_mpi_vpc_median_blur(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_median_blur", "ko_mpi_vpc_median_blur", kAll, nullptr},
      {"ko_mpi_vpc_erode", [] { return ko_mpi_vpc_erode(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_erode",
       "ko_mpi_vpc_erode", kAll, nullptr},
      {"ko_mpi_vpc_dilate", [] { return ko_mpi_vpc_dilate(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_dilate",
       "ko_mpi_vpc_dilate", kAll, nullptr},
      {"ko_mpi_vpc_blur", [] { return ko_mpi_vpc_blur(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_blur",
       "ko_mpi_vpc_blur", kAll, nullptr},
      {"ko_mpi_vpc_gaussian_blur", [] { return ko_mpi_vpc_gaussian_blur(1, nullptr, nullptr, 0); }, P,
       "ko_mpi_vpc_gaussian_blur", "ko_mpi_vpc_gaussian_blur", kAll, nullptr},
      {"ko_mpi_vpc_filter2d", [] { return ko_mpi_vpc_filter2d(1, nullptr, nullptr, 0); }, P, "ko_mpi_vpc_filter2d",
       "ko_mpi_vpc_filter2d", kAll, nullptr},
      // Gated by chip type.
      {"ko_mpi_vpc_set_roundview_stitching_param",
       [] { return ko_mpi_vpc_set_roundview_stitching_param(1, nullptr); },
       L,
       "ko_mpi_vpc_set_roundview_stitching_param",
       "KO_MPI_VPC_Set_Roundview_Stitch_Param",
       {2, 8},
       "the interface ko_mpi_vpc_set_roundview_stitching_param is not supported"},
      {"ko_mpi_vpc_get_roundview_stitching_param",
       [] { return ko_mpi_vpc_get_roundview_stitching_param(1, nullptr); },
       L,
       nullptr,
       "KO_MPI_VPC_Get_Roundview_Stitch_Param",
       {2},
       "the interface ko_mpi_vpc_get_roundview_stitching_param is not supported"},
      {"ko_mpi_vpc_roundview_stitching",
       [] { return ko_mpi_vpc_roundview_stitching(1, nullptr, nullptr, 0); },
       L,
       "ko_mpi_vpc_roundview_stitching",
       "KO_MPI_VPC_Roundview_Stitching",
       {2, 8},
       "the interface ko_mpi_vpc_roundview_stitching is not supported"},
      {"ko_mpi_vpc_set_chn_workspace",
       [] { return ko_mpi_vpc_set_chn_workspace(1, nullptr, 1); },
       L,
       "ko_mpi_vpc_set_chn_workspace",
       "KO_MPI_VPC_Set_Chn_Workspace",
       {2, 5, 7, 8},
       "the interface ko_mpi_vpc_set_chn_workspace is not supported"},
      {"ko_mpi_vpc_get_remap_lut",
       [] { return ko_mpi_vpc_get_remap_lut(nullptr, nullptr); },
       L,
       "ko_mpi_vpc_get_remap_lut",
       "KO_MPI_VPC_Get_Remap_Lut",
       {2, 5, 7, 8},
       "the interface ko_mpi_vpc_get_remap_lut is not supported"},
      {"ko_mpi_vpc_crop_resize_resize_paste",
       [] { return ko_mpi_vpc_crop_resize_resize_paste(1, nullptr, nullptr, 1, nullptr, 0); },
       R,
       nullptr,
       "KO_MPI_VPC_CropResizeResizePaste",
       {2},
       "ko_mpi_vpc_crop_resize_resize_paste is not supported"},
      {"ko_mpi_vpc_draw_mosaic",
       [] { return ko_mpi_vpc_draw_mosaic(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_draw_mosaic",
       nullptr,
       {7, 8},
       "the interface ko_mpi_vpc_draw_mosaic is not supported."},
      {"ko_mpi_vpc_draw_cover",
       [] { return ko_mpi_vpc_draw_cover(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_draw_cover",
       nullptr,
       {7, 8},
       "the interface ko_mpi_vpc_draw_cover is not supported."},
      {"ko_mpi_vpc_draw_line",
       [] { return ko_mpi_vpc_draw_line(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_draw_line",
       nullptr,
       {7, 8},
       "the interface ko_mpi_vpc_draw_line is not supported."},
      {"ko_mpi_vpc_draw_osd",
       [] { return ko_mpi_vpc_draw_osd(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_draw_osd",
       nullptr,
       {7, 8},
       "the interface ko_mpi_vpc_draw_osd is not supported."},
      {"ko_mpi_vpc_adjust_hue",
       [] { return ko_mpi_vpc_adjust_hue(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_adjust_hue",
       nullptr,
       {5},
       "the interface ko_mpi_vpc_adjust_hue is not supported"},
      {"ko_mpi_vpc_adjust_saturation",
       [] { return ko_mpi_vpc_adjust_saturation(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_adjust_saturation",
       nullptr,
       {5},
       "the interface ko_mpi_vpc_adjust_saturation is not supported"},
      {"ko_mpi_vpc_adjust_brightness",
       [] { return ko_mpi_vpc_adjust_brightness(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_adjust_brightness",
       nullptr,
       {5},
       "the interface ko_mpi_vpc_adjust_brightness is not supported."},
      {"ko_mpi_vpc_adjust_contrast",
       [] { return ko_mpi_vpc_adjust_contrast(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_adjust_contrast",
       nullptr,
       {5},
       "the interface ko_mpi_vpc_adjust_contrast is not supported."},
      {"ko_mpi_vpc_normalize",
       [] { return ko_mpi_vpc_normalize(1, nullptr, nullptr, 0); },
       P,
       "ko_mpi_vpc_normalize",
       nullptr,
       {5},
       "the interface ko_mpi_vpc_normalize is not supported."},
  };
  return exports;
}

// Picks the column of the table: newOp when true, legacyOp when false. It is asked only about 2,
// 4, 5, 7 and 8, so false stands for 2 or 4 there; any other number would count as legacy too.
bool NewStyle(uint32_t chip) { return chip == 5 || chip == 7 || chip == 8; }

using VpcCapiTest = ovra_test::FakeFamilyTest;
using VpcNoFamilyTest = ovra_test::NoFamilyTest;

// The vision exports of the library's pinned symbol list, without the
// descriptor-API bridge entries ("_for_tvl", tested with the bridge). C++
// names are listed demangled: the name is what comes before the '('.
std::set<std::string> ListedVisionExports() {
  std::set<std::string> names;
  // A file that can't be opened ends the loop at once and gives an empty set. The caller has to
  // check for that, as CoversEveryExport does.
  std::ifstream list(OVRA_MEDIA_SYMBOLS_FILE);
  const std::string bridge = "_for_tvl";
  for (std::string line; std::getline(list, line);) {
    // Without a '(' find gives npos and substr keeps the whole line, so C names pass as they are:
    // "f(int)" and "f" both become "f".
    const std::string name = line.substr(0, line.find('('));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (name.rfind("ko_mpi_vpc_", 0) != 0) continue;
    // Drops names that end in the suffix. The size test comes first because the subtraction is
    // unsigned and would wrap for a shorter name. For "ko_mpi_vpc_x_for_tvl", 20 characters long,
    // the comparison starts at 20 - 8 = 12 and matches.
    if (name.size() > bridge.size() && name.compare(name.size() - bridge.size(), bridge.size(), bridge) == 0) continue;
    // Overloads differ only after the '(', so they fall together into one name here and need one
    // row in the table.
    names.insert(name);
  }
  return names;
}

// Compares the two sets whole, so it fails in both directions: for a listed export without a row
// and for a row whose name is not in the list. It calls no export and therefore needs no fixture.
TEST(VpcCapiTable, CoversEveryExport) {
  std::set<std::string> table;
  // A set would swallow a second row of the same name silently; the flag returned by insert brings
  // it to light.
  for (const Export& e : Exports()) EXPECT_TRUE(table.insert(e.name).second) << "listed twice: " << e.name;
  const std::set<std::string> listed = ListedVisionExports();
  // Stops here with the path when nothing was read, instead of reporting every row of the table as
  // a difference.
  ASSERT_FALSE(listed.empty()) << OVRA_MEDIA_SYMBOLS_FILE;
  EXPECT_EQ(table, listed);
}

// Every export on every chip type: the operation it reaches, or the
// refusal of its gate with "EN0004" and the exact reason.
TEST_F(VpcCapiTest, EachExportReachesItsOperationOrIsRefused) {
  for (uint32_t chip : {2u, 4u, 5u, 7u, 8u}) {
    UseChip(chip);
    for (const Export& e : Exports()) {
      SCOPED_TRACE(std::string(e.name) + " on chip type " + std::to_string(chip));
      // Cleared for each row, because the checks below read the reports and the recorded calls as
      // those of this one call.
      taven_sim::ResetCaptures();
      Fakes().Reset();
      const int32_t code = e.call();
      // With the gate {2, 8}, chip type 4 is not found and has to be refused, while chip type 8
      // goes on to the operation check below. An empty gate skips this branch on every chip type.
      if (!e.gate.empty() && e.gate.count(chip) == 0) {
        EXPECT_EQ(ovra_test::Reached(Fakes().vpc), std::string("refused: ") + e.reason);
        EXPECT_EQ(static_cast<uint32_t>(code), kNotSupport);
        const taven_sim::Report report = ovra_test::OnlyReport();
        EXPECT_EQ(report.code, "EN0004");
        EXPECT_EQ(KeyValues(report), std::vector<std::string>{std::string("reason=") + e.reason});
        continue;
      }
      // The row's operation is compared by name, so reaching the other edition's operation fails
      // here: ko_mpi_vpc_crop has to arrive as ko_mpi_vpc_crop on chip type 5 and as
      // KO_MPI_VPC_Crop on chip type 4.
      EXPECT_EQ(ovra_test::Reached(Fakes().vpc), NewStyle(chip) ? e.newOp : e.legacyOp);
      // A default's refusal comes back as it is (the legacy stitching and
      // table operations included: they do no work).
      if (Fakes().vpc.calls.empty()) EXPECT_EQ(static_cast<uint32_t>(code), kNotSupport);
    }
  }
}

// Without an interface: the line, and per family the code and the report;
// no gate is applied (chip type 9 is outside every gate).
TEST_F(VpcNoFamilyTest, MissingInterfaceIsAnsweredByTheExportsFamily) {
  for (const Export& e : Exports()) {
    SCOPED_TRACE(e.name);
    taven_sim::ResetCaptures();
    // R and L share their code and are told apart only by the report, which is checked below.
    const uint32_t expected = e.missing == P ? 0xA0078006u : 0xA0078015u;
    EXPECT_EQ(static_cast<uint32_t>(e.call()), expected);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"vpc wrapper is null"});
    const std::vector<taven_sim::Report> reports = taven_sim::Reports();
    if (e.missing != R) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, "EN9999");
    // Only the start of the text is compared, so that the test does not depend on what follows the
    // file name, such as a source line that moves with each edit. For ko_mpi_vpc_crop the text has
    // to begin "vpc wrapper is null[FUNC:ko_mpi_vpc_crop][FILE:mpi_vpc.cpp]".
    EXPECT_EQ(reports[0].text.rfind(std::string("vpc wrapper is null[FUNC:") + e.name + "][FILE:mpi_vpc.cpp]", 0), 0u)
        << reports[0].text;
  }
}

// Runs on chip type 4, so the fake operations carry the legacy names. The first half sends an
// operation's failure code back through the export, the second half follows a record taken by
// value.
TEST_F(VpcCapiTest, OperationCodesAndRecordsPassUnchanged) {
  UseChip(4);
  // The answer is set for this operation alone; the border call further down reaches another one
  // and is expected to return 0.
  Fakes().vpc.Answer("KO_MPI_VPC_Resize", static_cast<int32_t>(0xA0078003u));
  const ko_vpc_pic_info source{};
  ko_vpc_pic_info dest{};
  uint32_t taskId = 0;
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vpc_resize(3, &source, &dest, 0.5, 0.5, 2, &taskId, 100)), 0xA0078003u);
  ASSERT_EQ(Fakes().vpc.calls.size(), 1u);
  // The recorded arguments are the channel, the two picture addresses, the 2, the task pointer and
  // the 100. The two scale factors of 0.5 are not among them, so this check says nothing about how
  // they are passed.
  EXPECT_EQ(Fakes().vpc.calls[0].args, (std::vector<int64_t>{3, ovra_test::Addr(&source), ovra_test::Addr(&dest), 2,
                                                             ovra_test::Addr(&taskId), 100}));
  EXPECT_TRUE(taven_sim::Logs().empty());  // the C API adds no line to an operation's failure

  // A border taken by value reaches the legacy operation byte for byte.
  ko_vpc_make_border_info border{};
  // Each side gets a different value, so that two swapped fields would change the bytes. The
  // scalar value set below does the same for a copy that stops before the end of the sides.
  border.top = 1;
  border.bottom = 2;
  border.left = 3;
  border.right = 4;
  border.border_type = KO_VPC_BORD_REPLICATE;
  border.scalar_value.val[3] = 7.5;
  EXPECT_EQ(ko_mpi_vpc_copy_make_border(3, &source, &dest, border, &taskId, 100), 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&border);
  // Compares all sizeof(border) bytes in order, so a field that is lost, moved or converted on the
  // way fails here.
  EXPECT_EQ(Fakes().vpc.record, std::vector<uint8_t>(bytes, bytes + sizeof(border)));
}

// Sets no chip type, since the table names the same blending operation for each of them. The
// operation may write into the record it is given, and the caller's configuration must not change
// through that.
TEST_F(VpcCapiTest, BlendingWorksOnItsOwnCopyOfTheConfiguration) {
  ko_vpc_blending_config config{};
  config.blending_type = 7;
  config.left_offset = 16;
  config.top_offset = 8;
  config.add_weight = {0.25f, 0.75f, 0.0f};
  // Taken before the call, as the reference for both later comparisons: what the operation
  // received and what the caller still holds.
  const ko_vpc_blending_config before = config;
  const ko_vpc_pic_info* pictures[2] = {nullptr, nullptr};
  EXPECT_EQ(ko_mpi_vpc_blending(1, pictures, 2, config, nullptr, nullptr, 0), 0);
  ASSERT_EQ(Fakes().vpc.calls.size(), 1u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&before);
  EXPECT_EQ(Fakes().vpc.record, std::vector<uint8_t>(bytes, bytes + sizeof(before)));  // what the operation saw
  // The operation must be handed an address other than the caller's. Equal bytes alone would not
  // show that, because they would match for a shared record too.
  EXPECT_NE(Fakes().vpc.calls[0].args[2], ovra_test::Addr(&config));
  EXPECT_EQ(std::memcmp(&config, &before, sizeof(config)), 0);  // its scribbles stay with its copy
}

// ---------------------------------------------------------------------------
// Chip type 4: a created channel gets a read-only command buffer when the
// driver API version is at least 0x5060B.

struct FollowUpCase {
  const char* what;
  uint32_t chip;
  // Signed, as the comparison is: a version with bit 31 set is negative and so lies below 0x5060B.
  int32_t apiVersion;
  bool queryFails;
  int32_t created;   // what the creation answers
  int32_t readOnly;  // what the follow-up answers
  // True only in rows where asksVersion is true as well, because the follow-up depends on the
  // version that was read.
  bool followsUp;
  // False when the creation failed or the chip type is not 4. Both are settled before the driver
  // is asked, so the query must not be made at all.
  bool asksVersion;
};

// The limit is inclusive: 0x5060B follows up and 0x5060A, one less, does not. The row for chip
// type 2 uses the highest positive version, so that only the chip type can be what prevents the
// follow-up.
const FollowUpCase kFollowUpCases[] = {
    {"version 0x5060B", 4, 0x5060B, false, 0, 0, true, true},
    {"a newer version", 4, 0x60000, false, 0, 0, true, true},
    {"version 0x5060A", 4, 0x5060A, false, 0, 0, false, true},
    {"bit 31 makes it negative", 4, static_cast<int32_t>(0x8005060Bu), false, 0, 0, false, true},
    {"failed query", 4, 0x5060B, true, 0, 0, false, true},
    {"failed creation", 4, 0x5060B, false, static_cast<int32_t>(0xA0078004u), 0, false, false},
    {"failed follow-up keeps the creation's 0", 4, 0x5060B, false, 0, static_cast<int32_t>(0xA0078015u), true, true},
    {"chip type 2 never", 2, 0x7FFFFFFF, false, 0, 0, false, false},
};

// Runs one case through one creating export. `createOp` is the legacy operation that has to be
// reached first, and `channel` is the number that the follow-up has to receive as its only
// argument.
void ExpectFollowUp(const FollowUpCase& c, const char* createOp, int32_t channel,
                    const std::function<int32_t()>& create) {
  SCOPED_TRACE(std::string(createOp) + ": " + c.what);
  UseChip(c.chip);
  // Calls recorded by the previous case have to be gone, because the list of operations is
  // compared as a whole below.
  Fakes().Reset();
  taven_sim::SetApiVersion(c.apiVersion);
  if (c.queryFails) taven_sim::FailCalls("halGetAPIVersion", 1, 7);
  Fakes().vpc.Answer(createOp, c.created);
  Fakes().vpc.Answer("KO_MPI_VPC_SetCmdBufReadOnly", c.readOnly);

  // The export returns the creation's answer in each case. When the follow-up fails with
  // 0xA0078015 the caller still gets 0, since the channel exists.
  EXPECT_EQ(create(), c.created);
  std::vector<std::string> ops;
  for (const ovra_test::FakeCall& call : Fakes().vpc.calls) ops.push_back(call.op);
  if (c.followsUp) {
    // An ASSERT, because the next line reads calls[1]. It leaves only this helper, and the caller
    // goes on with its next case.
    ASSERT_EQ(ops, (std::vector<std::string>{createOp, "KO_MPI_VPC_SetCmdBufReadOnly"}));
    EXPECT_EQ(Fakes().vpc.calls[1].args, std::vector<int64_t>{channel});
  } else {
    EXPECT_EQ(ops, std::vector<std::string>{createOp});
  }
  EXPECT_EQ(taven_sim::CallCount("halGetAPIVersion"), c.asksVersion ? 1u : 0u);
  // A query writes one of two lines: the error with the driver's code when it fails, otherwise the
  // version at info level. Cases that ask nothing match neither branch.
  if (c.queryFails) {
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"halGetAPIVersion error, ret = 7"});
  } else if (c.asksVersion) {
    char line[64];
    // Hexadecimal without a prefix, so 0x5060B appears as "driverVersion = 5060b". The cast lets
    // the negative case print as 8005060b. The longest line takes 16 + 8 characters and the
    // terminator, well within the buffer.
    std::snprintf(line, sizeof(line), "driverVersion = %x", static_cast<unsigned int>(c.apiVersion));
    EXPECT_EQ(LogMessages(DLOG_INFO), std::vector<std::string>{line});
  }
}

TEST_F(VpcCapiTest, ChipTypeFourMakesTheCommandBufferReadOnlyAfterCreation) {
  for (const FollowUpCase& c : kFollowUpCases) {
    ExpectFollowUp(c, "KO_MPI_VPC_CreateChn", 11, [] { return ko_mpi_vpc_create_chn(11, nullptr); });
    // Starts at -1 for each case, while the follow-up is expected on channel 42. The number must
    // therefore be the one the operation stored through the pointer, read after the creation and
    // not before it.
    int32_t chnl = -1;
    ExpectFollowUp(c, "KO_MPI_VPC_SysCreateChn", 42, [&] { return ko_mpi_vpc_sys_create_chn(&chnl, nullptr); });
  }
}

// Without a place for the channel number the export can't tell which channel to follow up. The
// creation still succeeds, and the driver's version is not asked for either.
TEST_F(VpcCapiTest, SystemChosenChannelWithoutChnlIsNotFollowedUp) {
  UseChip(4);
  EXPECT_EQ(ko_mpi_vpc_sys_create_chn(nullptr, nullptr), 0);
  ASSERT_EQ(Fakes().vpc.calls.size(), 1u);
  EXPECT_EQ(Fakes().vpc.calls[0].op, "KO_MPI_VPC_SysCreateChn");
  EXPECT_EQ(taven_sim::CallCount("halGetAPIVersion"), 0u);
}

// The check answers 1 when the driver's version is at least the wanted one, compared as signed
// numbers. The pair -1 and 0 shows this: it gives 0, where an unsigned comparison would take -1
// for the largest version.
TEST_F(VpcCapiTest, DriverVersionCheck) {
  const struct {
    int32_t driver;
    int wanted;
    int answer;
  } cases[] = {
      {0x5060B, 0x5060B, 1}, {0x5060B, 0x5060C, 0}, {0x7FFFFFFF, 0, 1}, {-1, 0, 0}, {-1, -2, 1},
  };
  for (const auto& c : cases) {
    taven_sim::SetApiVersion(c.driver);
    EXPECT_EQ(check_is_driver_support_version(c.wanted), c.answer) << c.driver << " vs " << c.wanted;
  }
  // No info line unless the logging service wants info lines.
  taven_sim::SetApiVersion(0x5060B);
  // The loop above has written info lines of its own, which would spoil the check for an empty
  // log.
  taven_sim::ResetCaptures();
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
  EXPECT_EQ(check_is_driver_support_version(0), 1);
  EXPECT_TRUE(taven_sim::Logs().empty());
  // A failed query answers 0 even for a wanted version of 0, which the version set above would
  // meet. Its error line still appears, although info lines are switched off.
  taven_sim::FailCalls("halGetAPIVersion", 1, 87);
  EXPECT_EQ(check_is_driver_support_version(0), 0);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"halGetAPIVersion error, ret = 87"});
  // Looks only at the start of the prefix, since the source line number after the colon may
  // change.
  EXPECT_EQ(ovra_test::LogTexts(DLOG_ERROR)[0].find("[mpi_vpc.cpp:"), 0u);
}

}  // namespace
