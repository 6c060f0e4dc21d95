// Writes the seed corpora of the fuzz targets: make_fuzz_seeds <dir> fills
// <dir>/jpeg_header, <dir>/tvl_jpeg_info and <dir>/graph_jpeg_size with
// small JPEG streams that libjpeg-turbo's compressor writes (EXIF and XMP
// APP1 markers, progressive and arithmetic coding, several samplings and
// colour spaces, six Huffman tables), <dir>/png_header and <dir>/png_info
// with PNG stream starts, <dir>/jpegd_soft_dec and <dir>/jpegd_parser (the
// JPEG decoder's analysis and marker parser) with the JPEG seeds and
// hand-edited streams the compressor cannot write, <dir>/hdc with received
// host-device channel buffers and <dir>/zero_copy with message buffers of
// fused tensors behind the input-copy target's control head. Each target
// has a folder of its own, as libFuzzer writes its finds into the folder it
// mutates. Each run starts every corpus from the seeds alone (what an
// earlier fuzz run added is removed), so that every CI run is the same.
//
// <dir>/replay holds the inputs that the JPEG targets run once each rather
// than mutate: a stream of a long run of empty APP1 markers before its
// header, whose unit meets the time-out on a reader whose cost grows faster
// than the stream. In a corpus it would make every unit mutated from it take
// a tenth of a second. Each replayed input fits the targets' longest input
// whole, and its length leads the marker parser's target on to the header
// analysis; the maker fails otherwise.
//
// Nothing of it is kept in the source tree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hdc_wire.h"
#include "jpegd_parser_request.h"
#include "picture_maker.h"

namespace {

using ovra_test::Bytes;
using ovra_test::JpegRecipe;

namespace fs = std::filesystem;

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Empty APP1 markers of the many-marker replay: within the targets' longest
// input (512 KiB), as many as keep a quadratic header read far past the
// time-out of a unit.
constexpr size_t kManyMarkers = 120000;
// The targets' longest input (-max_len).
constexpr size_t kStreamMaxLen = OVRA_FUZZ_STREAM_MAX_LEN;

// Whether the marker parser's target, given a 4:2:0 stream of this length,
// requests an output format that the parser takes, and so goes on to the
// header analysis.
bool ReachesAnalysis(const Bytes& stream) {
  return ovra_fuzz::TakenFor420(ovra_fuzz::JpegdParserRequestFor(stream.size()).outputFormat);
}

// Trailing bytes after its end give a 4:2:0 stream a length that reaches the
// header analysis (the marker parser's target picks the output format by the
// length).
Bytes PaddedForAnalysis(Bytes stream) {
  for (size_t i = 0; i < ovra_fuzz::kJpegdParserFormatCount && !ReachesAnalysis(stream); ++i) stream.push_back(0);
  return stream;
}

// A width x height stream whose picture description `edit` adjusts.
template <typename Edit>
Bytes Seed(uint32_t width, uint32_t height, Edit&& edit) {
  JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  edit(recipe);
  return ovra_test::MakeJpeg(recipe);
}

std::vector<std::pair<std::string, Bytes>> JpegSeeds() {
  auto make = [](auto&& edit) { return Seed(40, 32, edit); };
  ovra_test::ExifRecipe oddExif;
  oddExif.entries = {{0x010F, 2, 4, 0}, {0x0112, 4, 1, 6}, {0x0112, 3, 1, 3}};
  return {
      {"exif6_420", make([](JpegRecipe& s) { s.app1 = {ovra_test::ExifWithOrientation(6)}; })},
      {"xmp_exif8_be", make([](JpegRecipe& s) {
         s.app1 = {ovra_test::XmpApp1(), ovra_test::ExifWithOrientation(8, false)};
       })},
      {"exif_odd_entries", make([&](JpegRecipe& s) { s.app1 = {ovra_test::MakeExif(oddExif)}; })},
      {"progressive_420", make([](JpegRecipe& s) { s.progressive = true; })},
      {"arithmetic_444", make([](JpegRecipe& s) {
         s.arithmetic = true;
         s.lumaH = s.lumaV = 1;
       })},
      {"progressive_arithmetic", make([](JpegRecipe& s) { s.progressive = s.arithmetic = true; })},
      {"baseline_422", make([](JpegRecipe& s) { s.lumaV = 1; })},
      {"baseline_440", make([](JpegRecipe& s) { s.lumaH = 1; })},
      {"grey", make([](JpegRecipe& s) { s.components = 1; })},
      {"six_tables", make([](JpegRecipe& s) { s.ownTablesPerComponent = true; })},
      {"rgb", make([](JpegRecipe& s) {
         s.rgbColourSpace = true;
         s.lumaH = s.lumaV = 1;
       })},
      {"chroma_differ", make([](JpegRecipe& s) {
         s.crH = 2;
         s.crV = 1;
       })},
  };
}

// The inputs replayed once (4:2:0 streams): a reader whose cost grows faster
// than the stream meets the time-out.
std::vector<std::pair<std::string, Bytes>> ReplayInputs() {
  const Bytes picture = Seed(40, 32, [](JpegRecipe& s) { s.app1 = {ovra_test::ExifWithOrientation(6)}; });
  return {{"many_empty_app1",
           PaddedForAnalysis(ovra_test::WithRunAfterSoi(picture, {0xFF, 0xE1, 0x00, 0x02}, kManyMarkers))}};
}

// A replayed input must reach the targets whole (libFuzzer cuts an input at
// -max_len, which would also change the request the marker parser's target
// derives from its length), with a request that leads on to the header
// analysis.
bool CheckReplay(const std::string& name, const Bytes& bytes) {
  if (bytes.size() > kStreamMaxLen) {
    std::fprintf(stderr, "replay %s: %zu bytes, longer than the targets' longest input (%zu bytes)\n", name.c_str(),
                 bytes.size(), kStreamMaxLen);
    return false;
  }
  if (!ReachesAnalysis(bytes)) {
    std::fprintf(stderr, "replay %s: its length %zu makes the marker parser's target request output format %u, "
                 "which a 4:2:0 stream's decode refuses before the header analysis\n",
                 name.c_str(), bytes.size(), ovra_fuzz::JpegdParserRequestFor(bytes.size()).outputFormat);
    return false;
  }
  return true;
}

// The JPEG seeds and streams that reach the decoder's other paths.
std::vector<std::pair<std::string, Bytes>> DecoderSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds = JpegSeeds();
  auto make = [](auto&& edit) { return Seed(40, 33, edit); };
  const Bytes base = make([](JpegRecipe&) {});
  Bytes cut = base;
  cut.resize(cut.size() - 2);
  Bytes trailing = base;
  trailing.insert(trailing.end(), {0x00, 0xFF, 0xD8});
  const Bytes dcTable = ovra_test::HuffmanTable(0x00, {0, 3}, {0, 12, 1});
  const Bytes hiddenFrame = PaddedForAnalysis(ovra_test::WithFrameHiddenInDnl(base, 4096, 4096));
  seeds.insert(seeds.end(), {
      {"no_dqt", ovra_test::WithoutSegments(base, 0xDB)},
      {"no_dht", ovra_test::WithoutSegments(base, 0xC4)},
      {"dri", ovra_test::WithSegmentBeforeScan(base, ovra_test::Segment(0xDD, {0x00, 0x04}))},
      {"restart_interval", make([](JpegRecipe& s) { s.restartInterval = 2; })},
      {"dht_length_2", ovra_test::WithSegmentBeforeScan(base, {0xFF, 0xC4, 0x00, 0x02})},
      {"dc_category_12", ovra_test::WithSegmentBeforeScan(base, ovra_test::Segment(0xC4, dcTable))},
      {"three_scans", make([](JpegRecipe& s) { s.scanPerComponent = true; })},
      {"cmyk", make([](JpegRecipe& s) {
         s.components = 4;
         s.lumaH = s.lumaV = 1;
       })},
      {"no_eoi", cut},
      {"trailing_bytes", trailing},
      {"wide_16384", ovra_test::WithFrameSize(base, 16384, 33)},
      {"frame_hidden_in_dnl", hiddenFrame},
      {"grey_odd", make([](JpegRecipe& s) {
         s.components = 1;
         s.width = 35;
       })},
  });
  return seeds;
}

std::vector<std::pair<std::string, Bytes>> PngSeeds() {
  Bytes badSignature = ovra_test::MakePngHeader(32, 32, 2);
  badSignature[7] = 0;
  return {
      {"rgb_32", ovra_test::MakePngHeader(32, 32, 2)},
      {"rgba_1080p", ovra_test::MakePngHeader(1920, 1080, 6)},
      {"grey_alpha", ovra_test::MakePngHeader(100, 64, 4, 64)},
      {"grey_16bit", ovra_test::MakePngHeader(4096, 4096, 0, 48, 16)},
      {"palette", ovra_test::MakePngHeader(32, 32, 3)},
      {"bad_signature", badSignature},
  };
}

// Received buffers: replies (with and without an answer and cost trailer),
// two messages, each output type, decoded frames of and around the record
// size, decode replies with and short of their records, and a reply
// followed by a type of no module.
// An encoded stream's payload: the 384-byte stream record announcing
// `count` packs, then `packs` packs of 144 bytes (lengths 0x10 * (i + 1)).
Bytes VencStreamSeed(uint32_t count, uint32_t packs) {
  Bytes bytes(384, 0x2A);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(count >> (8 * i));
  for (uint32_t i = 0; i < packs; ++i) {
    Bytes pack(144, static_cast<uint8_t>(0x30 + i));
    for (int b = 0; b < 4; ++b) pack[16 + b] = static_cast<uint8_t>((0x10 * (i + 1)) >> (8 * b));
    bytes.insert(bytes.end(), pack.begin(), pack.end());
  }
  return bytes;
}

// Streams of 0 to 9 packs, whole and one byte short, and short payloads.
void AddVencStreamSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
  for (uint32_t count = 0; count <= 9; ++count) {
    const Bytes whole = VencStreamSeed(count, count);
    const std::string name = "stream_venc_" + std::to_string(count) + "_packs";
    seeds.push_back({name, ovra_test::HdcMsgBytes(count, 2007, 0, 0, whole)});
    seeds.push_back({name + "_short", ovra_test::HdcMsgBytes(count, 2007, 0, 0, Bytes(whole.begin(), whole.end() - 1))});
  }
  seeds.push_back({"stream_venc_announces_more", ovra_test::HdcMsgBytes(2, 2007, 0, 0, VencStreamSeed(3, 1))});
  seeds.push_back({"stream_venc_527", ovra_test::HdcMsgBytes(1, 2007, 0, 0, Bytes(527, 0x01))});
  seeds.push_back({"venc_replies", ovra_test::Cat({ovra_test::HdcMsgBytes(3, 2005, 1, 0, Bytes(88, 0x05)),
                                                   ovra_test::HdcMsgBytes(256, 2010, 1, 0, Bytes(28, 0x10)),
                                                   ovra_test::HdcMsgBytes(4, 2022, 1, 0, Bytes(644, 0x22)),
                                                   ovra_test::HdcMsgBytes(5, 2032, 1, 0, Bytes(20, 0x32))})});
}

std::vector<std::pair<std::string, Bytes>> HdcBaseSeeds() {
  const Bytes trailer(16, 0x01);
  return {
      {"empty_reply", ovra_test::HdcMsgBytes(0, 15, 1, 0, {})},
      {"reply_answer_trailer", ovra_test::HdcMsgBytes(256, 4014, 2, 0, ovra_test::Cat({{7, 0, 0, 0}, trailer}))},
      {"reply_not_supported", ovra_test::HdcMsgBytes(3, 2003, 3, 0xA0088008, {})},
      {"two_replies",
       ovra_test::Cat({ovra_test::HdcMsgBytes(1, 5001, 4, 0, {}), ovra_test::HdcMsgBytes(2, 6002, 5, 0, {1, 2, 3})})},
      {"output_vdec", ovra_test::HdcMsgBytes(4, 16, 0, 0, Bytes(64, 0x10))},
      {"output_venc", ovra_test::HdcMsgBytes(5, 2007, 0, 0, Bytes(48, 0x20))},
      {"output_vpc", ovra_test::HdcMsgBytes(6, 4013, 0, 1, Bytes(32, 0x30))},
      {"output_pngd", ovra_test::HdcMsgBytes(7, 6004, 0, 0, Bytes(40, 0x40))},
      {"replies_to_waiters",
       ovra_test::Cat({ovra_test::HdcMsgBytes(0, 15, 1, 0, Bytes(24, 0x11)),
                       ovra_test::HdcMsgBytes(256, 4014, 1, 0, {1, 2}),
                       ovra_test::HdcMsgBytes(255, 6002, 1, 0xA0408008u, {}),
                       ovra_test::HdcMsgBytes(1, 2003, 1, 0, Bytes(4, 0x22))})},
      {"frame_vdec", ovra_test::HdcMsgBytes(0, 16, 0, 0, Bytes(392, 0x16))},
      {"frame_vdec_long_and_short",
       ovra_test::Cat({ovra_test::HdcMsgBytes(1, 16, 0, 0, Bytes(500, 0x17)),
                       ovra_test::HdcMsgBytes(255, 16, 0, 0, Bytes(391, 0x18))})},
      {"frame_vdec_module_slot", ovra_test::HdcMsgBytes(256, 16, 0, 0, Bytes(392, 0x19))},
      {"vdec_replies",
       ovra_test::Cat({ovra_test::HdcMsgBytes(0, 6, 1, 0, Bytes(40, 0x06)),
                       ovra_test::HdcMsgBytes(1, 11, 1, 0, Bytes(72, 0x0B)),
                       ovra_test::HdcMsgBytes(255, 14, 1, 0, Bytes(20, 0x0E)),
                       ovra_test::HdcMsgBytes(256, 23, 1, 0, Bytes(4, 0x17))})},
      {"picture_pngd", ovra_test::HdcMsgBytes(3, 6004, 0, 0, Bytes(72, 0x64))},
      {"picture_pngd_failed_long_and_short",
       ovra_test::Cat({ovra_test::HdcMsgBytes(127, 6004, 0, 0xA0408015u, Bytes(90, 0x65)),
                       ovra_test::HdcMsgBytes(128, 6004, 0, 0, Bytes(72, 0x66)),
                       ovra_test::HdcMsgBytes(0, 6004, 0, 0xA040800Eu, Bytes(71, 0x67))})},
      {"csc_matrix_reply", ovra_test::HdcMsgBytes(1, 5002, 1, 0, ovra_test::Cat({Bytes(196, 0x50), trailer}))},
      {"vpc_result", ovra_test::HdcMsgBytes(3, 4013, 0, 0, ovra_test::Cat({{5, 0, 0, 0}, Bytes(3088, 0x13)}))},
      {"vpc_results_short_long_module_slot",
       ovra_test::Cat({ovra_test::HdcMsgBytes(0, 4013, 0, 7, Bytes(3091, 0x14)),
                       ovra_test::HdcMsgBytes(255, 4013, 0, 0, Bytes(3200, 0x15)),
                       ovra_test::HdcMsgBytes(256, 4013, 0, 0, Bytes(3092, 0x16))})},
      {"vpc_result_twice_and_task_reply",
       ovra_test::Cat({ovra_test::HdcMsgBytes(1, 4013, 0, 0, Bytes(3092, 0x01)),
                       ovra_test::HdcMsgBytes(1, 4013, 0, 0, Bytes(3092, 0x01)),
                       ovra_test::HdcMsgBytes(1, 4003, 1, 0, {9, 0, 0, 0})})},
      {"reply_then_invalid",
       ovra_test::Cat({ovra_test::HdcMsgBytes(1, 15, 6, 0, {}), ovra_test::HdcMsgBytes(1, 3500, 7, 0, {})})},
  };
}

std::vector<std::pair<std::string, Bytes>> HdcSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds = HdcBaseSeeds();
  AddVencStreamSeeds(seeds);
  return seeds;
}


// --- input-copy buffers -------------------------------------------------------
// A control head (fusion offset, destination capacity, bytes cut off the data
// length, zero-copy extension length, entry flags, skip size), then a buffer
// of `total` bytes holding the tensors one after the other: a 1024-byte
// descriptor (dtype at 16, shape at 24, data size at 568) and its data.
struct SeedTensor {
  int64_t dtype;
  std::vector<int64_t> dims;
  uint64_t dataSize;
};

template <typename T>
void Put(Bytes& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof(value));
}

Bytes ZeroCopySeed(uint32_t fusion, uint32_t capacity, uint32_t cut, uint8_t ext, uint8_t flags, size_t total,
                   const std::vector<SeedTensor>& tensors) {
  constexpr size_t kHead = 16;
  constexpr size_t kDesc = 1024;
  Bytes bytes(kHead + total, 0);
  Put(bytes, 0, fusion);
  Put(bytes, 4, capacity);
  Put(bytes, 8, cut);
  bytes[12] = ext;
  bytes[13] = flags;
  Put<uint16_t>(bytes, 14, 64);
  size_t at = kHead;
  for (const SeedTensor& tensor : tensors) {
    if (at + kDesc > bytes.size()) break;
    Put(bytes, at + 16, tensor.dtype);
    Put(bytes, at + 24, static_cast<int64_t>(tensor.dims.size()));
    for (size_t d = 0; d < tensor.dims.size(); ++d) Put(bytes, at + 32 + 8 * d, tensor.dims[d]);
    Put(bytes, at + 568, tensor.dataSize);
    at += kDesc;
    for (uint64_t j = 0; j < tensor.dataSize && at < bytes.size(); ++j) bytes[at++] = static_cast<uint8_t>(j);
  }
  return bytes;
}

std::vector<std::pair<std::string, Bytes>> ZeroCopySeeds() {
  const SeedTensor t1000{2, {1000}, 1000};
  const SeedTensor t500{2, {500}, 500};
  return {
      {"single", ZeroCopySeed(0, 4096, 0, 0, 1, 2048, {t1000})},
      {"fused", ZeroCopySeed(1, 600, 0, 20, 1, 4096, {t1000, t500})},
      {"fused_past", ZeroCopySeed(2, 600, 0, 20, 3, 4096, {t1000, t500})},
      {"fused_three", ZeroCopySeed(2, 4096, 0, 12, 2, 6144, {t1000, t500, {0, {3, 4, 5}, 240}})},
      {"short_length", ZeroCopySeed(1, 600, 3000, 4, 0, 4096, {t1000, t500})},
      {"small_destination", ZeroCopySeed(0, 10, 0, 0, 1, 2048, {t1000})},
      {"wide_elements", ZeroCopySeed(0, 65536, 0, 0, 1, 4096, {{29, {2, 5}, 10040}})},
      {"tiny", ZeroCopySeed(1, 100, 0, 0, 1, 500, {})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::vector<std::pair<std::string, Bytes>> replays = ReplayInputs();
  for (const auto& replay : replays) {
    if (!CheckReplay(replay.first, replay.second)) return 1;
  }
  // Seeds are named seed_<name>; the replayed inputs by their name alone.
  const struct {
    const char* kind;
    std::vector<std::pair<std::string, Bytes>> seeds;
    const char* prefix;
  } sets[] = {{"jpeg_header", JpegSeeds(), "seed_"},
               {"tvl_jpeg_info", JpegSeeds(), "seed_"},
               {"graph_jpeg_size", JpegSeeds(), "seed_"},
               {"png_header", PngSeeds(), "seed_"},
               {"png_info", PngSeeds(), "seed_"},
               {"jpegd_soft_dec", DecoderSeeds(), "seed_"},
               {"jpegd_parser", DecoderSeeds(), "seed_"},
               {"hdc", HdcSeeds(), "seed_"},
               {"zero_copy", ZeroCopySeeds(), "seed_"},
               {"replay", replays, ""}};
  for (const auto& set : sets) {
    const std::string dir = root + "/" + set.kind;
    std::error_code error;
    fs::remove_all(dir, error);
    if (!fs::create_directories(dir, error)) {
      std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
      return 1;
    }
    for (const auto& seed : set.seeds) {
      const std::string path = dir + "/" + set.prefix + seed.first;
      if (!WriteFile(path, seed.second)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
