/*
 * Makes the test pictures from the stride rules of the format configuration, and turns the bytes
 * an encoder has written into a list of elements. A NodeBuffer opens one batch and one node as it
 * is built, so a test first adds elements through encoder() and then reads them back. Nothing is
 * cached: each read parses the buffer again, up to the size the encoder reports at that moment.
 */
#include "builder_fixture.h"

#include "vpc/config/FormatConfig.h"

namespace builder_test {

namespace {
constexpr uint32_t kListHead = 52;  // version and header elements
constexpr uint32_t kElementHead = 4;
}  // namespace

ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height, uint64_t address) {
  const Ovra::Vpc::FormatConfig& fmt = Ovra::Vpc::FormatConfig::GetInstance();
  ko_vpc_pic_info pic{};
  pic.picture_address = address;
  pic.picture_width = width;
  pic.picture_height = height;
  pic.picture_width_stride = fmt.CalcWidthStride(width, format);
  pic.picture_height_stride = fmt.CalcHeightStride(height, format);
  pic.picture_format = static_cast<ko_pixel_format>(format);
  pic.picture_buffer_size = pic.picture_width_stride * pic.picture_height_stride * 3;
  return pic;
}

ko_vpc_pic_info Nv12Src() { return Pic(1, 1920, 1080); }
ko_vpc_pic_info RgbDst() { return Pic(12, 1920, 1080, kDstAddr); }

NodeBuffer::NodeBuffer(uint32_t capacity) : buf_(capacity) {
  encoder_.SetTlvBuf(buf_.data(), capacity);
  const uint16_t vision = 0;
  if (encoder_.InitTlvBuf(vision)) {
    encoder_.AddTlvBatch();
    encoder_.AddTlvNode();
  }
}

// The encoder's size counts one byte beyond the last element, so that byte comes off along with
// the head.
uint32_t NodeBuffer::NodeBytes() const { return encoder_.GetActualSizeUsed() - 1 - kListHead; }

std::vector<Element> NodeBuffer::Elements() const {
  std::vector<Element> elements;
  const uint32_t end = kListHead + NodeBytes();
  // An 8-byte value moves the position by 12: four for type and length, eight for the value. An
  // empty value moves it by four, so the loop still ends.
  for (uint32_t at = kListHead; at + kElementHead <= end;) {
    uint16_t type = 0;
    uint16_t len = 0;
    std::memcpy(&type, &buf_[at], sizeof(type));
    std::memcpy(&len, &buf_[at + 2], sizeof(len));
    at += kElementHead;
    elements.push_back({type, std::vector<uint8_t>(buf_.begin() + at, buf_.begin() + at + len)});
    at += len;
  }
  return elements;
}

std::vector<uint16_t> NodeBuffer::Types() const {
  std::vector<uint16_t> types;
  for (const Element& e : Elements()) types.push_back(e.type);
  return types;
}

}  // namespace builder_test
