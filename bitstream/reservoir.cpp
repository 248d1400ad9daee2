#include "bitstream/reservoir.h"

namespace zbitstream {

void ResetReservoir(FrameReader* r) {
    r->reservoirWrite = 0;
    r->reservoirFill = 0;
}

ParseResult RelinkMainData(FrameReader* r, std::uint8_t* /*frame*/) {
    if (r->framePosition < r->splicePosition) {
        return ParseResult::Skipped;
    }
    return ParseResult::Ready;
}

ParseResult PassOtherLayer(FrameReader* r) {
    return r->framePosition < r->splicePosition ? ParseResult::Skipped : ParseResult::Ready;
}

}  // namespace zbitstream
