// The defaults of the module interfaces: every operation that an
// implementation does not override answers with its interface's default.
// Each default is called with null pointers and zero values in every
// argument (a default that read one would crash under the sanitizers).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/ovra_vdec_wrapper.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "not_supported_wrappers.h"
#include "sim_fixture.h"

namespace {

using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::LogTexts;

// One row of a defaults table: the operation's name, as the log is expected to show it, and a call
// with its arguments already bound. The wrapper is passed in at call time, so a row holds no
// reference to an object.
template <typename Wrapper>
struct DefaultCase {
  // The macros below make it from the very identifier they call, so the expected log text cannot
  // drift from the operation under test.
  const char* name;
  bool fullStop;  // vision: the reason ends with "."
  // The result is held as uint32_t because the expected codes have their top bit set: 0xA0028008
  // does not fit in int32_t, and a signed result would be negative.
  std::function<uint32_t(Wrapper&)> call;
};

// Builds a row from one identifier, used once as a string and once as the method to call. The
// argument list may be empty, as for ko_mpi_sys_init_for_tvl. A {} in it value-initialises
// whatever type the parameter has, which also serves for enums, to which a plain 0 would not
// convert. The cast brings signed and unsigned return types to one type for the comparison.
#define DEFAULT_CASE(op, ...)                                                    \
  {                                                                              \
#op, false, [](auto& w) { return static_cast<uint32_t>(w.op(__VA_ARGS__)); } \
  }
// The same row with fullStop set. ExpectPlainDefaults does not look at that flag, so this form
// matters in the vision table alone.
#define FULL_STOP_CASE(op, ...)                                                 \
  {                                                                             \
#op, true, [](auto& w) { return static_cast<uint32_t>(w.op(__VA_ARGS__)); } \
  }

// Implementations that override nothing with a default.
struct BareVdec : ovra::IVdecWrapper {};
// Creating one of these compiles only while the encode interface has no pure virtual operation; a
// new one without a default would break the tests that do so.
struct BareVenc : ovra::IVencWrapper {};

// Holds the checks shared by the system, decode and encode tests. The vision test has its own
// loop, because its defaults also send a report and log a longer message.
class InterfaceDefaultsTest : public ovra_test::SimTest {
 protected:
  // The plain default: one error line naming the operation (also as the
  // function of the line's prefix), the module's code, no report.
  template <typename Wrapper>
  static void ExpectPlainDefaults(Wrapper& wrapper, const std::vector<DefaultCase<Wrapper>>& cases, uint32_t code) {
    for (const DefaultCase<Wrapper>& c : cases) {
      SCOPED_TRACE(c.name);
      // The checks below expect exactly one line, so what the previous row logged must go first;
      // without this the second row would find two.
      taven_sim::ResetCaptures();
      EXPECT_EQ(c.call(wrapper), code);
      const std::string name(c.name);
      EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"the interface " + name + " is not supported"});
      // No level is given, so an extra line at a level other than error is caught too. It is an
      // ASSERT because the next check reads element 0; on failure it leaves this helper and the
      // remaining rows are not run.
      ASSERT_EQ(LogTexts().size(), 1u);
      // The brackets and the colon pin the full name. Without the colon,
      // ko_mpi_venc_send_jpege_frame would also match a line from
      // ko_mpi_venc_send_jpege_frame_for_tvl, which is in the same table.
      EXPECT_NE(LogTexts()[0].find("][WRAP] [" + name + ":"), std::string::npos) << LogTexts()[0];
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
};

TEST_F(InterfaceDefaultsTest, SystemDefaultsAnswerNotSupported) {
  ovra_test::NotSupportedSysWrapper sys;
  // The list is kept by hand: a default added to the interface is tested once it has a row here.
  const std::vector<DefaultCase<ovra_test::NotSupportedSysWrapper>> cases = {
      DEFAULT_CASE(ko_mpi_sys_set_chn_csc_matrix, {}, 0, {}, nullptr),
      DEFAULT_CASE(ko_mpi_sys_get_chn_csc_matrix, {}, 0, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_sys_bind, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_sys_unbind, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_sys_init_for_tvl),
      DEFAULT_CASE(KO_MPI_SYS_SetChnCscMatrix, {}, 0, {}, nullptr),
      DEFAULT_CASE(KO_MPI_SYS_GetChnCscMatrix, {}, 0, nullptr, nullptr),
      DEFAULT_CASE(KO_MPI_SYS_GetChipType, nullptr),
  };
  // The expected codes differ in their second byte: 02 here, 05 for decode, 08 for encode and 07
  // for vision. A default that answers with a neighbour's code therefore fails the comparison.
  ExpectPlainDefaults(sys, cases, 0xA0028008u);
}

// The table has both naming styles, since they are separate methods with their own defaults.
// InitVdec and InitJpegd are left out because they succeed by default;
// InitialisationHooksSucceedWithADebugLineOnly checks them.
TEST_F(InterfaceDefaultsTest, DecodeDefaultsAnswerNotSupported) {
  BareVdec vdec;
  // The size queries and descriptor operations answer the code in place of
  // a size or a descriptor.
  const std::vector<DefaultCase<BareVdec>> cases = {
      DEFAULT_CASE(ko_mpi_vdec_create_chn, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vdec_destroy_chn, 0),
      DEFAULT_CASE(ko_vdec_get_pic_buf_size, {}, nullptr),
      DEFAULT_CASE(ko_mpi_vdec_send_stream, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vdec_get_frame, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vdec_query_status, 0, nullptr),
      DEFAULT_CASE(ko_mpi_jpegd_decode_for_tvl, 0, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_ovra_get_image_info_for_tvl, {}, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_ovra_get_pic_buf_size_for_tvl, {}, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_jpegd_create_chn_for_tvl, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_jpegd_destroy_chn_for_tvl, 0),
      DEFAULT_CASE(ko_mpi_ovra_get_image_info, {}, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vdec_set_jpegd_precision_mode, 0, {}),
      DEFAULT_CASE(ko_mpi_vdec_set_perf_interval, 0, 0),
      DEFAULT_CASE(ko_mpi_vdec_get_fd, 0),
      DEFAULT_CASE(ko_mpi_vdec_close_fd, 0),
      DEFAULT_CASE(ko_mpi_vdec_start_recv_stream, 0),
      DEFAULT_CASE(ko_mpi_vdec_stop_recv_stream, 0),
      DEFAULT_CASE(VDEC_GetPicBufferSize, {}, 0, 0, {}, {}, 0),
      DEFAULT_CASE(VDEC_GetTmvBufferSize, {}, 0, 0),
      DEFAULT_CASE(KO_MPI_VDEC_CreateChn, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_DestroyChn, 0),
      DEFAULT_CASE(KO_MPI_VDEC_SetChnAttr, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_GetChnAttr, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_SetProtocolParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_GetProtocolParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_StartRecvStream, 0),
      DEFAULT_CASE(KO_MPI_VDEC_StopRecvStream, 0),
      DEFAULT_CASE(KO_MPI_VDEC_QueryStatus, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_ResetChn, 0),
      DEFAULT_CASE(KO_MPI_VDEC_SetChnParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_GetChnParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_SendStream, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VDEC_GetFrame, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VDEC_ReleaseFrame, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_GetFd, 0),
      DEFAULT_CASE(KO_MPI_VDEC_CloseFd, 0),
      DEFAULT_CASE(KO_MPI_OvraGetImageInfo, {}, nullptr, nullptr),
      DEFAULT_CASE(KO_MPI_VDEC_SetDisplayMode, 0, {}),
      DEFAULT_CASE(KO_MPI_VDEC_GetDisplayMode, 0, nullptr),
  };
  // A size query such as VDEC_GetPicBufferSize thus yields 0xA0058008, or 2684715016 when read as
  // a number, so its result has to be compared with the code before it is used as a byte count.
  ExpectPlainDefaults(vdec, cases, 0xA0058008u);
}

// VencWrapperGetPayloadType and VencWrapperGetRcMode have no row, as their defaults do not answer
// the module's code; EncodeLookupsAnswerNothingRecorded checks them.
TEST_F(InterfaceDefaultsTest, EncodeDefaultsAnswerNotSupported) {
  BareVenc venc;
  const std::vector<DefaultCase<BareVenc>> cases = {
      DEFAULT_CASE(ko_mpi_venc_send_jpege_frame_for_tvl, 0, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_jpege_predicted_size_for_tvl, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_jpege_create_chn_for_tvl, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_jpege_destroy_chn_for_tvl, 0),
      DEFAULT_CASE(ko_mpi_venc_create_chn, 0, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_venc_destroy_chn, 0),
      DEFAULT_CASE(ko_mpi_venc_start_chn, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_stop_chn, 0),
      DEFAULT_CASE(ko_mpi_venc_query_status, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_stream, 0, nullptr, 0),
      DEFAULT_CASE(ko_mpi_venc_release_stream, 0, nullptr),
      DEFAULT_CASE(ko_mpi_jpege_send_frame, 0, nullptr, 0),
      DEFAULT_CASE(ko_mpi_venc_send_frame, 0, nullptr, 0),
      DEFAULT_CASE(ko_mpi_venc_get_fd, 0),
      DEFAULT_CASE(ko_mpi_venc_close_fd, 0),
      DEFAULT_CASE(ko_mpi_venc_set_chn_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_chn_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_request_idr, 0, {}),
      DEFAULT_CASE(ko_mpi_venc_set_jpeg_huffman_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_jpeg_huffman_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_compact_jpeg_tables, 0, 0, {}),
      DEFAULT_CASE(ko_mpi_venc_set_scene_mode, 0, {}),
      DEFAULT_CASE(ko_mpi_venc_get_scene_mode, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_rc_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_rc_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_mod_param, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_mod_param, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_jpeg_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_jpeg_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_send_jpege_frame, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_venc_set_roi_attr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_roi_attr, 0, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_ref_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_ref_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_h264_vui, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_h264_vui, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_h265_vui, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_h265_vui, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_cu_pred, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_cu_pred, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_set_intra_refresh, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_intra_refresh, 0, nullptr),
      DEFAULT_CASE(ko_mpi_jpege_set_perf_interval, 0, 0),
      DEFAULT_CASE(ko_mpi_venc_set_chn_attr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_venc_get_chn_attr, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_CreateChn, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_DestroyChn, 0),
      DEFAULT_CASE(KO_MPI_VENC_StartRecvFrame, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_StopRecvFrame, 0),
      DEFAULT_CASE(KO_MPI_VENC_QueryStatus, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetStream, 0, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VENC_ReleaseStream, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_SendFrame, 0, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VENC_SendJpegeFrame, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VENC_RequestIDR, 0, {}),
      DEFAULT_CASE(KO_MPI_VENC_SetModParam, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetModParam, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetFd, 0),
      DEFAULT_CASE(KO_MPI_VENC_CloseFd, 0),
      DEFAULT_CASE(KO_MPI_VENC_SetChnParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_SetJpegParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetJpegParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_SetJpegHuffmanParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetJpegHuffmanParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_CompactJpegTables, 0, 0, {}),
      DEFAULT_CASE(KO_MPI_VENC_SetSceneMode, 0, {}),
      DEFAULT_CASE(KO_MPI_VENC_SetRcParam, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VENC_GetRcParam, 0, nullptr),
  };
  // The helper deduces its wrapper type from both the object and the table, so the two must name
  // the same type.
  ExpectPlainDefaults(venc, cases, 0xA0088008u);
}

// The vision defaults do more than the plain ones: besides the code and one error line they send a
// report with the reason. The two colour matrix operations have no row, because the setter follows
// the plain form; VisionColourMatrixTwins checks both.
TEST_F(InterfaceDefaultsTest, VisionDefaultsReportNotSupported) {
  ovra_test::NotSupportedVpcWrapper vpc;
  // Five rows, the four draw operations and rotate, use FULL_STOP_CASE because their reason ends
  // with a full stop. The texts are compared exactly, so a row with the wrong macro fails.
  const std::vector<DefaultCase<ovra_test::NotSupportedVpcWrapper>> cases = {
      DEFAULT_CASE(ko_mpi_vpc_create_chn_for_tvl, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_resize_for_tvl, 0, nullptr, nullptr, 0.0, 0.0, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_crop_resize_paste_for_tvl, 0, nullptr, nullptr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_convert_color_for_tvl, 0, nullptr, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_copy_make_border_for_tvl, 0, nullptr, nullptr, {}, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_calc_hist_for_tvl, 0, nullptr, nullptr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_pyrdown_for_tvl, 0, nullptr, nullptr, 0, nullptr, 0, {}, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_batch_crop_resize_paste_for_tvl, 0, nullptr, 0, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_batch_crop_resize_make_border_for_tvl, 0, nullptr, 0, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_equalize_hist_for_tvl, 0, nullptr, nullptr, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_sys_create_chn, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_set_perf_interval, 0, 0),
      DEFAULT_CASE(ko_mpi_vpc_crop_resize_resize_paste, 0, nullptr, nullptr, 0, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_batch_crop_resize_paste, 0, nullptr, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_threshold_intensity_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_mask_intensity_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_scale_intensity_range_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_spacing_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_warp_affine_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_orientation_3d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_get_rotation_matrix, {}, 0.0, 0.0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_get_affine_transform, nullptr, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_warp_affine, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_get_lut_mem_size, 0, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_get_affine_lut, nullptr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_get_perspective_lut, nullptr, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_lut_remap, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_flip, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_blending, 0, nullptr, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_convert_color_v2, 0, nullptr, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_batch_crop_resize_make_border, 0, nullptr, 0, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_adjust_hue, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_adjust_saturation, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_set_roundview_stitching_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_get_roundview_stitching_param, 0, nullptr),
      DEFAULT_CASE(ko_mpi_vpc_roundview_stitching, 0, nullptr, nullptr, 0),
      FULL_STOP_CASE(ko_mpi_vpc_draw_mosaic, 0, nullptr, nullptr, 0),
      FULL_STOP_CASE(ko_mpi_vpc_rotate, 0, nullptr, nullptr, 0),
      FULL_STOP_CASE(ko_mpi_vpc_draw_cover, 0, nullptr, nullptr, 0),
      FULL_STOP_CASE(ko_mpi_vpc_draw_line, 0, nullptr, nullptr, 0),
      FULL_STOP_CASE(ko_mpi_vpc_draw_osd, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_median_blur, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_erode, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_dilate, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_blur, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_gaussian_blur, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_filter2d, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_adjust_brightness, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_adjust_contrast, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_normalize, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_set_chn_workspace, 0, nullptr, 0),
      DEFAULT_CASE(ko_mpi_vpc_get_remap_lut, nullptr, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_ConvertColorV2, 0, nullptr, nullptr, nullptr, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VPC_CropResizeResizePaste, 0, nullptr, nullptr, 0, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VPC_Set_Roundview_Stitch_Param, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Get_Roundview_Stitch_Param, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Roundview_Stitching, 0, nullptr, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VPC_Set_Chn_Workspace, 0, nullptr, 0),
      DEFAULT_CASE(KO_MPI_VPC_Get_Lut_Mem_Size, 0, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Get_Affine_Lut, nullptr, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Get_Perspective_Lut, nullptr, 0, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Get_Remap_Lut, nullptr, nullptr),
      DEFAULT_CASE(KO_MPI_VPC_Lut_Remap, 0, nullptr, nullptr, nullptr, 0),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(vpc), 0xA0078008u);
    // Built once for both the log and the report, which must agree. For ko_mpi_vpc_rotate it is
    // "the interface ko_mpi_vpc_rotate is not supported." with the stop; for ko_mpi_vpc_flip it
    // has the same form without it.
    const std::string reason = std::string("the interface ") + c.name + " is not supported" + (c.fullStop ? "." : "");
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"The operation not supported. Reason: " + reason});
    ASSERT_EQ(LogTexts().size(), 1u);
    EXPECT_NE(LogTexts()[0].find(std::string("][WRAP] [") + c.name + ":"), std::string::npos) << LogTexts()[0];
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN0004");
    // The report carries the bare reason under one key, without the lead that the log line puts
    // before it.
    EXPECT_EQ(KeyValues(report), std::vector<std::string>{"reason=" + reason});
  }
}

// Separates the log path from the report path: when sprintf_s fails, the caller still gets the
// code and the full error line, and just the report is dropped.
TEST_F(InterfaceDefaultsTest, VisionDefaultWhoseReasonDoesNotFormatIsNotReported) {
  ovra_test::NotSupportedVpcWrapper vpc;
  taven_sim::FailCalls("sprintf_s", 1, -1);
  EXPECT_EQ(static_cast<uint32_t>(vpc.ko_mpi_vpc_flip(0, nullptr, nullptr, 0)), 0xA0078008u);
  // The line is complete although the formatting failed, so its text does not depend on what
  // sprintf_s was to produce.
  EXPECT_EQ(
      LogMessages(DLOG_ERROR),
      std::vector<std::string>{"The operation not supported. Reason: the interface ko_mpi_vpc_flip is not supported"});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// The setter and the getter look alike but follow different forms: the setter logs the plain line
// and reports nothing, while the getter sends a report as the operations in the vision table do.
TEST_F(InterfaceDefaultsTest, VisionColourMatrixTwins) {
  ovra_test::NotSupportedVpcWrapper vpc;
  ko_csc_coefficient coefficient{};
  EXPECT_EQ(static_cast<uint32_t>(vpc.vpc_set_chn_csc_matrix(0, KO_CSC_MATRIX_USER, nullptr)), 0xA0078008u);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"the interface vpc_set_chn_csc_matrix is not supported"});
  EXPECT_TRUE(taven_sim::Reports().empty());

  taven_sim::ResetCaptures();
  ko_csc_matrix matrix = KO_CSC_MATRIX_BT709_NARROW;
  // The getter's outputs start with recognisable values so that a write by the default would show;
  // zeros could hide one that clears them. Both numbers are exact in binary, so EXPECT_EQ can
  // compare them.
  coefficient.csc_coef[0] = 1.5;
  coefficient.csc_coef[23] = -2.5;
  EXPECT_EQ(static_cast<uint32_t>(vpc.vpc_get_chn_csc_matrix(0, matrix, coefficient)), 0xA0078008u);
  // The unsupported getter leaves the matrix and the coefficients as the caller had them, so the
  // return code is the sign that they hold no answer.
  EXPECT_EQ(matrix, KO_CSC_MATRIX_BT709_NARROW);
  EXPECT_EQ(coefficient.csc_coef[0], 1.5);
  EXPECT_EQ(coefficient.csc_coef[23], -2.5);
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            std::vector<std::string>{"reason=the interface vpc_get_chn_csc_matrix is not supported"});
}

// These hooks return 0 by default, so an implementation with nothing to set up need not override
// them. The arguments vary, -1 included, and the default accepts them alike.
TEST_F(InterfaceDefaultsTest, InitialisationHooksSucceedWithADebugLineOnly) {
  BareVdec vdec;
  BareVenc venc;
  ovra_test::NotSupportedVpcWrapper vpc;
  // The lambdas capture the three wrappers by reference, which holds because the wrappers are
  // declared before the table and so outlive it.
  const struct {
    // Includes the trailing newline, which is part of the message here, unlike in the error lines
    // above; the comparison is exact.
    const char* line;
    std::function<int32_t()> call;
  } cases[] = {
      {"InitVdec success.\n", [&] { return vdec.InitVdec(3); }},
      {"InitJpegd success.\n", [&] { return vdec.InitJpegd(3); }},
      {"InitVenc success.\n", [&] { return venc.InitVenc(-1); }},
      {"InitJpege success.\n", [&] { return venc.InitJpege(1123); }},
      {"InitVpc success.\n", [&] { return vpc.InitVpc(2000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    taven_sim::ResetCaptures();
    // Needed on each pass: the second half of the previous row left the debug level switched off,
    // so from the second row on the line would be missing.
    taven_sim::EnableAllLogLevels();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(LogMessages(DLOG_DEBUG), std::vector<std::string>{c.line});
    EXPECT_EQ(LogTexts().size(), 1u);
    taven_sim::ResetCaptures();
    // With debug off the hook must log nothing at all, so the line may not move to another level,
    // and the result stays 0.
    taven_sim::SetLogLevelEnabled(DLOG_DEBUG, false);
    EXPECT_EQ(c.call(), 0);
    EXPECT_TRUE(taven_sim::Logs().empty());
  }
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// These lookups return a value and not a status, so the default answers a fixed one, 2001 from the
// first and 18 from the second, and the error line tells that nothing was looked up.
TEST_F(InterfaceDefaultsTest, EncodeLookupsAnswerNothingRecorded) {
  BareVenc venc;
  EXPECT_EQ(venc.VencWrapperGetPayloadType(0), 2001);
  EXPECT_EQ(venc.VencWrapperGetRcMode(300), 18);
  // Captures are not cleared between the two calls, so both lines are expected, in call order. The
  // list stands in parentheses because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            (std::vector<std::string>{"the interface VencWrapperGetPayloadType is not supported",
                                      "the interface VencWrapperGetRcMode is not supported"}));
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// The tests' stand-ins answer their required operations with the plain
// default of their module.
TEST_F(InterfaceDefaultsTest, StandInsAnswerRequiredOperationsNotSupported) {
  ovra_test::NotSupportedSysWrapper sys;
  ovra_test::NotSupportedVpcWrapper vpc;
  ovra_test::NotSupportedPngdWrapper pngd;
  // The rows come from three modules, so each holds its own code and a call that already refers to
  // its object; the tables above are tied to one wrapper type.
  const struct {
    const char* name;
    uint32_t code;
    std::function<uint32_t()> call;
  } cases[] = {
      {"KO_MPI_SYS_Init", 0xA0028008u, [&] { return static_cast<uint32_t>(sys.KO_MPI_SYS_Init()); }},
      {"ko_mpi_ovra_malloc", 0xA0028008u, [&] { return static_cast<uint32_t>(sys.ko_mpi_ovra_malloc(0, nullptr, 0)); }},
      {"ko_mpi_vpc_create_chn", 0xA0078008u,
       [&] { return static_cast<uint32_t>(vpc.ko_mpi_vpc_create_chn(0, nullptr)); }},
      {"KO_MPI_VPC_PyrDown", 0xA0078008u,
       [&] {
         return static_cast<uint32_t>(vpc.KO_MPI_VPC_PyrDown(0, nullptr, nullptr, 0, nullptr, 0, {}, nullptr, 0));
       }},
      {"KO_MPI_PNGD_SendStream", 0xA0408008u, [&] { return pngd.KO_MPI_PNGD_SendStream(0, nullptr, nullptr, -1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(LogMessages(), std::vector<std::string>{std::string("the interface ") + c.name + " is not supported"});
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// Both bases of the encode interface have virtual destructors.
TEST_F(InterfaceDefaultsTest, EncodeObjectDestroyedWholeThroughEitherBase) {
  // Static for two reasons: the count must outlive the object it watches, and a member of a local
  // class cannot use an automatic variable of the enclosing function.
  static int destroyed = 0;
  struct Counted : ovra::IVencWrapper {
    ~Counted() override { ++destroyed; }
  };
  // The static keeps its value when the test is repeated in one process, as with --gtest_repeat,
  // so each run sets it back to 0.
  destroyed = 0;
  ovra::IVencWrapper* primary = new Counted();
  delete primary;
  EXPECT_EQ(destroyed, 1);
  // The same type deleted through the other base. This is defined because that base's destructor
  // is virtual too; without that, the derived destructor could be missed and the count stay at 1.
  ovra::IVencTvlWrapper* bridge = new Counted();
  delete bridge;
  EXPECT_EQ(destroyed, 2);
  { std::shared_ptr<ovra::IVencTvlWrapper> shared = std::make_shared<Counted>(); }
  // The block above ended the life of the last owner. The control block from make_shared destroys
  // the object as a Counted, which brings the count to 3.
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
