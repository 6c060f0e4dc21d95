// The JPEG marker parser: turns one decode task record into the hardware
// JPEG decoder's configuration (JpegdConfig). It walks the markers of the
// stream from the start to the first scan header (SOI, SOF0, DHT, DQT, DRI
// and SOS decoded with baseline checks, everything else stepped over), loads
// the Annex K quantisation tables of ITU-T T.81 when the stream defines none,
// finds the last end-of-image marker, checks the picture, the output format
// and the output region, and packs the output description, the crop window
// and the tables. It never reads entropy-coded data: the decoder starts at
// the byte after the scan header and stops just after the last EOI.
//
// Reads are bounded by the stream length; segment reads are capped at 4096
// bytes; nothing is allocated per marker (the table stores are members).
//
// Not thread-safe: one parser per task, used for one JpegdGetVpuConfig call
// on the thread that builds the task's TLV list.
#pragma once

#include <cstdint>

#include "base/ovra_log.h"
#include "jpeg/JpegdConfig.h"
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {

// Picture format of the frame header's sampling.
enum InputJpegFormat : uint32_t {
  JPEGD_INPUT_YUV420 = 0,
  JPEGD_INPUT_YUV422 = 1,
  JPEGD_INPUT_YUV444 = 2,
  JPEGD_INPUT_YUV440 = 3,
  JPEGD_INPUT_YUV400 = 4,
  JPEGD_INPUT_UNKNOWN = 5,  // not yet determined
};

struct FrameComponent {
  uint8_t id;
  uint8_t sampling;  // H << 4 | V
  uint8_t tq;        // quantisation table selector
};

struct FrameHeader {
  static constexpr uint32_t kMaxComponents = 3;
  uint32_t lf;
  uint32_t nf;
  uint32_t precision;
  uint32_t width;   // X
  uint32_t height;  // Y
  FrameComponent comp[kMaxComponents];  // absent components read 0
};

struct HuffmanTab {
  static constexpr uint32_t kLengths = 16;
  static constexpr uint32_t kValues = 256;
  uint8_t tableClass;  // 0 DC, 1 AC
  uint8_t id;
  uint32_t mincode[kLengths];   // first code of each length 1 to 16
  uint16_t count[kLengths];     // codes of each length
  uint16_t valoffset[kLengths]; // index of the first value of each length
  uint8_t values[kValues];      // zero beyond the defined values
};

struct ScanComponent {
  uint8_t cs;        // component selector
  uint8_t td;        // DC table selector
  uint8_t ta;        // AC table selector
  int32_t dcTable;   // bound table: index into the DC store, -1 none
  int32_t acTable;   // index into the AC store, -1 none
};

struct ScanHeader {
  uint32_t ns;
  ScanComponent comp[FrameHeader::kMaxComponents];
  uint32_t ss;
  uint32_t se;
  uint32_t ah;
  uint32_t al;
};

class JpegdParser {
 public:
  static constexpr uint32_t kMaxTables = 20;  // per class

  // Takes the stream (host-readable addr, len), its device address and the
  // requested output format and address from the record.
  explicit JpegdParser(const TaskInfo& task);
  JpegdParser(const JpegdParser&) = delete;
  JpegdParser& operator=(const JpegdParser&) = delete;

  // Parses, checks and fills `config`; writes the output width, height,
  // strides (and the pixel format when it was 10000) into the record's
  // picInfo and strides. 0, or the code of the first failure: 0xA0058006 (no
  // stream), 0xFFFFFFFF (no decodable picture), 0xA0058003 (no EOI, picture,
  // output format or region refused), 0xA0058015 (chroma fill failed).
  uint32_t JpegdGetVpuConfig(JpegdConfig& config, TaskInfo& task);

 private:
  // The marker walk.
  uint32_t JpegdParseStream();
  bool JpegdParseStreamMark(uint8_t marker);  // true stops the walk
  uint8_t JpegdDecScd();
  void JpegdDecDefault(uint8_t marker);
  bool JpegdDecDHT();
  bool JpegdDecDQT();
  bool JpegdDecBaseline();
  bool JpegdDecDRI();
  bool JpegdDecSOS();
  bool DecodeDHT(const uint8_t* seg, uint32_t segLen);
  bool DecodeDQT(const uint8_t* seg, uint32_t segLen);
  uint32_t DecodeSOF(const uint8_t* seg, uint32_t segLen);
  bool DecodeDRI();
  bool DecodeSOS(const uint8_t* seg, uint32_t segLen);
  // One table of DecodeDHT (at `site`, which its refusals name).
  bool DecodeHuffmanTable(const ovra::log::CallSite& site, const uint8_t* seg, uint32_t length, uint32_t& consumed);
  void JpegdDefaultTableInit();
  bool IsCaseValidEOI();

  // The configuration.
  uint32_t JpegdParmsVpuConfig(JpegdConfig& config, TaskInfo& task);
  void SetUnknownOutputType(TaskInfo& task);
  uint32_t SetParsePicObj();
  uint32_t JpegdRegionCheck(const ko_vdec_pic_info& pic) const;
  uint32_t GetUVSwap() const;
  void JpegdGetWHForConf(JpegdConfig& config) const;
  void JpegdGetWHForUser(TaskInfo& task, uint32_t w, uint32_t h) const;
  void JpegdConfigQuantTable(JpegdConfig& config) const;
  void JpegdConfigHuffmanTable(JpegdConfig& config) const;
  void GetEnhanceOutPicInfo(const JpegdConfig& config, const TaskInfo& task) const;
  uint32_t MemSetDeviceBuf(const JpegdConfig& config, const TaskInfo& task) const;

  // Stream reads: the byte at `index`, wrapping to the start past the end.
  uint8_t ByteAt(uint64_t index) const;
  uint32_t U16At(uint64_t index) const;
  // Bytes from the cursor to the end (a warning when fewer than 1024). The
  // reads' warnings name the marker walk (walkSite_).
  uint32_t Remaining() const;
  // The length of the segment at the cursor when it is stepped over whole:
  // the smaller of its 16-bit value and the bytes left, and 1 for 0.
  uint32_t SkippedLength() const;
  // The same as the decoders use it, capped at 4096.
  uint32_t SegmentLength() const;
  void Advance(uint64_t count);
  const HuffmanTab* LatestTable(uint32_t tableClass, uint32_t id) const;

  const uint8_t* stream_;
  uint32_t streamLen_;
  uint64_t streamAddr_;
  uint32_t outFormat_;
  uint64_t outAddr_;

  // The marker walk's call site, set when it starts.
  ovra::log::CallSite walkSite_{__FILE__, __LINE__, "JpegdParseStream"};
  uint64_t pos_ = 0;
  uint32_t streamEnd_ = 0;
  uint32_t state_ = 0;
  uint32_t sosEnd_ = 0;
  uint32_t sofType_ = 0xC0;
  uint32_t maxWidth_ = 0;
  uint32_t maxHeight_ = 0;
  bool dqtSeen_ = false;
  bool dhtSeen_ = false;
  FrameHeader frame_{};
  uint32_t dri_ = 0;
  uint8_t quant_[4][64] = {};
  HuffmanTab dcTables_[kMaxTables] = {};
  HuffmanTab acTables_[kMaxTables] = {};
  uint32_t dcCount_ = 0;
  uint32_t acCount_ = 0;
  ScanHeader scan_{};
  InputJpegFormat format_ = JPEGD_INPUT_UNKNOWN;
  uint32_t outputType_ = 0;
  uint32_t uvSwap_ = 0;
};

}  // namespace Jpegd
}  // namespace Ovra
