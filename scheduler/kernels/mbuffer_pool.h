// A model's pool of driver message buffers. Its operations come with the
// pool itself; a model holds one for its inputs and one for its outputs.
#pragma once

namespace TcoreSchedule {

class MBufferPool {};

}  // namespace TcoreSchedule
