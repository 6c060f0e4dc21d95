/*
 * Finds the stream type by a linear search of a small constant table. A type without a row falls
 * through to STREAM_OTHER, whose reports WexaDev::HandleCallback drops.
 */
#include "engine/SqeTranslate.h"

namespace Ovra {
namespace {

struct Translation {
  SQE_TYPE sqeType;
  StreamType streamType;
};

constexpr Translation kTranslations[] = {
    {SQE_TYPE_VPC, STREAM_VPC},          {SQE_TYPE_JPEGE, STREAM_JPEGE},
    {SQE_TYPE_JPEGD_SOFT, STREAM_JPEGD}, {SQE_TYPE_JPEGD, STREAM_JPEGD},
    {SQE_TYPE_JPEGD_OTHER, STREAM_JPEGD},
};

}  // namespace

StreamType SqeTranslate(SQE_TYPE type) {
  for (const Translation& entry : kTranslations) {
    if (entry.sqeType == type) return entry.streamType;
  }
  return STREAM_OTHER;
}

}  // namespace Ovra
