/*
 * Keeps the one clipboard block of this process and names it by a text token made of a per-process
 * id and a rising serial; Lookup compares the full text, so only the latest token finds the block.
 */
#include "document/clip_block.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace zdocument {

namespace {

// Names this running instance in its tokens: another process's token never matches.
std::uint64_t InstanceId() {
    static const std::uint64_t id = [] {
        std::random_device device;
        // Two draws fill both halves, and the clock below still varies the id where random_device
        // is deterministic.
        const std::uint64_t high = static_cast<std::uint64_t>(device()) << 32 | device();
        return high ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return id;
}

}  // namespace

std::string ClipStore::Place(std::unique_ptr<ClipBlock> block) {
    current_ = std::move(block);
    char token[64];
    std::snprintf(token, sizeof token, "zorvel-mp3-clip:%016llx:%llu",
                  static_cast<unsigned long long>(InstanceId()), static_cast<unsigned long long>(++serial_));
    token_ = token;
    return token_;
}

ClipBlock* ClipStore::Lookup(std::string_view token) const {
    return current_ != nullptr && token == token_ ? current_.get() : nullptr;
}

void ClipStore::FreeCurrent() {
    if (current_ != nullptr) {
        current_->Free();
    }
}

ClipStore& ProcessClipStore() {
    static ClipStore store;
    return store;
}

}  // namespace zdocument
