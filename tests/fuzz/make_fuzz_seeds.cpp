// Writes the seed corpus of the header fuzz targets: make_fuzz_seeds <dir>
// fills <dir>/jpeg with small JPEG streams that libjpeg-turbo's compressor
// writes (EXIF and XMP APP1 markers, progressive and arithmetic coding,
// several samplings and colour spaces, six Huffman tables) and <dir>/png with
// PNG stream starts. Each run starts both from the seeds alone (what an
// earlier fuzz run added is removed), so that every CI run is the same.
// Nothing of it is kept in the source tree.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_maker.h"

namespace {

using ovra_test::Bytes;
using ovra_test::JpegSpec;

namespace fs = std::filesystem;

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::vector<std::pair<std::string, Bytes>> JpegSeeds() {
  auto make = [](auto&& edit) {
    JpegSpec spec;
    spec.width = 40;
    spec.height = 32;
    edit(spec);
    return ovra_test::MakeJpeg(spec);
  };
  ovra_test::ExifSpec oddExif;
  oddExif.entries = {{0x010F, 2, 4, 0}, {0x0112, 4, 1, 6}, {0x0112, 3, 1, 3}};
  return {
      {"exif6_420", make([](JpegSpec& s) { s.app1 = {ovra_test::ExifWithOrientation(6)}; })},
      {"xmp_exif8_be", make([](JpegSpec& s) {
         s.app1 = {ovra_test::XmpApp1(), ovra_test::ExifWithOrientation(8, false)};
       })},
      {"exif_odd_entries", make([&](JpegSpec& s) { s.app1 = {ovra_test::MakeExif(oddExif)}; })},
      {"progressive_420", make([](JpegSpec& s) { s.progressive = true; })},
      {"arithmetic_444", make([](JpegSpec& s) {
         s.arithmetic = true;
         s.lumaH = s.lumaV = 1;
       })},
      {"progressive_arithmetic", make([](JpegSpec& s) { s.progressive = s.arithmetic = true; })},
      {"baseline_422", make([](JpegSpec& s) { s.lumaV = 1; })},
      {"baseline_440", make([](JpegSpec& s) { s.lumaH = 1; })},
      {"grey", make([](JpegSpec& s) { s.components = 1; })},
      {"six_tables", make([](JpegSpec& s) { s.ownTablesPerComponent = true; })},
      {"rgb", make([](JpegSpec& s) {
         s.rgbColourSpace = true;
         s.lumaH = s.lumaV = 1;
       })},
      {"chroma_differ", make([](JpegSpec& s) {
         s.crH = 2;
         s.crV = 1;
       })},
  };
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const struct {
    const char* kind;
    std::vector<std::pair<std::string, Bytes>> seeds;
  } sets[] = {{"jpeg", JpegSeeds()}, {"png", PngSeeds()}};
  for (const auto& set : sets) {
    const std::string dir = root + "/" + set.kind;
    std::error_code error;
    fs::remove_all(dir, error);
    if (!fs::create_directories(dir, error)) {
      std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
      return 1;
    }
    for (const auto& seed : set.seeds) {
      if (!WriteFile(dir + "/seed_" + seed.first, seed.second)) {
        std::fprintf(stderr, "cannot write %s/seed_%s\n", dir.c_str(), seed.first.c_str());
        return 1;
      }
    }
  }
  return 0;
}
