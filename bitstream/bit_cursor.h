#pragma once
// Bit positions over the reader's ring and over a contiguous buffer. Bits are taken most
// significant first, as MPEG audio stores every field.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zbitstream {

// Callers check that four bytes lie ahead. GCC cannot see that check through the cursor's members
// once a cursor over a tiny ring is inlined, and warns about a read it proves is never made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
inline std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap32(value);
}
#pragma GCC diagnostic pop

// A bit position over a circular byte buffer. A small value type: copying it is how a frame-start
// position is kept. Every move wraps from the last byte to the first and back, so no read or write
// ever leaves the ring whatever the counts asked for. The byte under the cursor is read from the
// ring at each use, so bytes rewritten there since the last move are seen as they now are.
class BitCursor {
  public:
    BitCursor() = default;
    // `ring` holds `size` bytes (size > 0); the cursor starts on byte `index` with 8 bits unread.
    BitCursor(std::uint8_t* ring, std::size_t size, std::size_t index)
        : first_(ring), size_(size), index_(index % size) {}

    std::uint16_t Read(unsigned bits) {
        // Away from the ring's end the bits lie in four straight bytes: one load instead of a
        // loop per byte. This is the scan's hottest path.
        if (size_ - index_ >= 4) {
            const std::uint32_t window = LoadBigEndian32(first_ + index_) << (8 - bitsLeft_);
            Advance(bits);
            return static_cast<std::uint16_t>(bits == 0 ? 0 : window >> (32 - bits));
        }
        std::uint32_t value = 0;
        while (bits > 0) {
            const unsigned take = bits < bitsLeft_ ? bits : bitsLeft_;
            const unsigned shift = bitsLeft_ - take;
            value = (value << take) | ((first_[index_] >> shift) & ((1u << take) - 1));
            bits -= take;
            Advance(take);
        }
        return static_cast<std::uint16_t>(value);
    }
    unsigned ReadBit() { return Read(1); }
    // Gives the next `bits` bits without moving.
    std::uint16_t Peek(unsigned bits) const {
        BitCursor copy = *this;
        return copy.Read(bits);
    }
    void Skip(std::uint32_t bits) { Advance(bits); }
    void Back(std::uint32_t bits) { Retreat(bits); }
    // Overwrites the next `bits` bits (at most 16) with the low bits of `value`, leaving the bits
    // around them as they were.
    void Write(unsigned bits, std::uint16_t value) {
        while (bits > 0) {
            const unsigned take = bits < bitsLeft_ ? bits : bitsLeft_;
            const unsigned shift = bitsLeft_ - take;
            const auto mask = static_cast<std::uint8_t>(((1u << take) - 1) << shift);
            const auto part = static_cast<std::uint8_t>(((value >> (bits - take)) << shift) & mask);
            first_[index_] = static_cast<std::uint8_t>((first_[index_] & ~mask) | part);
            bits -= take;
            Advance(take);
        }
    }
    void Write16(std::uint16_t value) {
        for (int bit = 15; bit >= 0; --bit) {
            Write(1, static_cast<std::uint16_t>((value >> bit) & 1u));
        }
    }

    // Bits moved forward since the count was last cleared (modulo 2^16).
    std::uint16_t Consumed() const { return consumed_; }
    void ClearConsumed() { consumed_ = 0; }

    std::uint8_t* Byte() const { return first_ + index_; }
    std::size_t ByteIndex() const { return index_; }
    // Bits of the current byte already passed (0 on a byte boundary).
    unsigned BitOffset() const { return 8 - bitsLeft_; }
    std::uint8_t* RingBegin() const { return first_; }
    std::size_t RingSize() const { return size_; }

  private:
    void Advance(std::uint32_t bits) { Step(static_cast<std::int64_t>(bits)); }
    void Retreat(std::uint32_t bits) { Step(-static_cast<std::int64_t>(bits)); }
    // The one place where the cursor moves: whole bytes with wrapping at both ends of the ring.
    void Step(std::int64_t bits) {
        consumed_ = static_cast<std::uint16_t>(consumed_ + bits);
        const std::int64_t ringBits = static_cast<std::int64_t>(size_) * 8;
        if (bits >= ringBits || bits <= -ringBits) {
            bits %= ringBits;
        }
        std::int64_t at = static_cast<std::int64_t>(index_) * 8 + (8 - bitsLeft_) + bits;
        if (at < 0) {
            at += ringBits;
        } else if (at >= ringBits) {
            at -= ringBits;
        }
        index_ = static_cast<std::size_t>(at >> 3);
        bitsLeft_ = 8 - static_cast<unsigned>(at & 7);
    }

    std::uint8_t* first_ = nullptr;
    std::size_t size_ = 1;
    std::size_t index_ = 0;
    unsigned bitsLeft_ = 8;  // 1..8; 8 means the byte is untouched
    std::uint16_t consumed_ = 0;
};

// The next 57 or more bits at a ring position, loaded once: reading a whole header through it
// costs a shift per field instead of a cursor move. Read-only; `Consumed` counts the bits taken.
class BitWindow {
  public:
    explicit BitWindow(const BitCursor& at) {
        const std::uint8_t* ring = at.RingBegin();
        const std::size_t size = at.RingSize();
        std::size_t index = at.ByteIndex();
        if (size - index >= 8) {
            std::memcpy(&window_, ring + index, sizeof window_);
            window_ = __builtin_bswap64(window_);
        } else {
            for (int i = 0; i < 8; ++i) {
                window_ = (window_ << 8) | ring[index];
                index = index + 1 == size ? 0 : index + 1;
            }
        }
        window_ <<= at.BitOffset();
    }
    // At most 16 bits at a time, and at most 57 in all.
    std::uint16_t Read(unsigned bits) {
        const auto value = static_cast<std::uint16_t>(bits == 0 ? 0 : window_ >> (64 - bits));
        window_ <<= bits;
        consumed_ = static_cast<std::uint16_t>(consumed_ + bits);
        return value;
    }
    std::uint16_t Consumed() const { return consumed_; }

  private:
    std::uint64_t window_ = 0;
    std::uint16_t consumed_ = 0;
};

inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

// Reads a contiguous buffer through a 64-bit window refilled up to eight bytes at a time, so that
// a read costs a compare and two shifts and memory is touched only every 48 bits or more: the
// side information of every frame is read this way. Read-only. As with LinearBitCursor, bits past
// the buffer's end read as zero and no byte outside the buffer is ever loaded.
class LinearBitReader {
  public:
    // Starts `startBit` bits into the `size` bytes at `data`.
    LinearBitReader(const std::uint8_t* data, std::size_t size, std::uint64_t startBit = 0)
        : data_(data), size_(size) {
        MoveTo(startBit);
    }

    // At most 16 bits.
    std::uint16_t Read(unsigned bits) {
        if (bits > count_) {
            Refill();
        }
        // Two shifts, so that a read of 0 bits gives 0 instead of shifting by 64.
        const auto value = static_cast<std::uint16_t>((window_ >> 1) >> (63 - bits));
        window_ <<= bits;
        count_ -= bits;
        return value;
    }
    void Skip(std::uint64_t bits) { MoveTo(Position() + bits); }
    // Bits from the start of the buffer.
    std::uint64_t Position() const { return next_ * 8 - count_; }
    bool Overrun() const { return Position() > std::uint64_t{size_} * 8; }

  private:
    void MoveTo(std::uint64_t bit) {
        next_ = bit >> 3;
        window_ = 0;
        count_ = 0;
        const unsigned into = static_cast<unsigned>(bit & 7);
        if (into > 0) {
            Refill();
            window_ <<= into;
            count_ -= into;
        }
    }
    // Called with fewer than 16 bits in the window; leaves at least 56. The window's bits below
    // the count are the stream's own next bits (or zero), so OR-ing the next load over them is
    // harmless.
    void Refill() {
        const std::uint64_t next = next_ <= size_ && size_ - next_ >= 8 ? LoadBigEndian64(data_ + next_)
                                                                        : LoadTail(data_, size_, next_);
        window_ |= next >> count_;
        const unsigned whole = (63 - count_) >> 3;
        next_ += whole;
        count_ += whole * 8;
    }
    // The eight bytes from `index` with zeros past the buffer's end. Out of line: it runs only in a
    // buffer's last eight bytes, and inlined into every read of an unrolled table it would crowd
    // the hot path out of the instruction cache.
    [[gnu::noinline, gnu::cold]] static std::uint64_t LoadTail(const std::uint8_t* data, std::size_t size,
                                                               std::size_t index) {
        std::uint64_t value = 0;
        for (std::size_t i = index; i < index + 8; ++i) {
            value = value << 8 | (i < size ? data[i] : 0u);
        }
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // the first byte not yet loaded into the window
    std::uint64_t window_ = 0;
    unsigned count_ = 0;  // bits of the window not yet read, from its top
};

// The same operations over a contiguous buffer, without wrapping. Reads past the buffer's end
// give zero bits and writes there are dropped, so a frame that claims more than its bytes cannot
// make the reader touch memory outside them.
class LinearBitCursor {
  public:
    LinearBitCursor(std::uint8_t* data, std::size_t size) : data_(data), sizeBits_(size * 8) {}

    std::uint16_t Read(unsigned bits) {
        if (at_ + 32 <= sizeBits_) {
            const std::uint32_t window = LoadBigEndian32(data_ + (at_ >> 3)) << (at_ & 7);
            at_ += bits;
            return static_cast<std::uint16_t>(bits == 0 ? 0 : window >> (32 - bits));
        }
        std::uint32_t value = 0;
        while (bits > 0) {
            const unsigned inByte = 8 - static_cast<unsigned>(at_ & 7);
            const unsigned take = bits < inByte ? bits : inByte;
            std::uint32_t part = 0;
            if (at_ < sizeBits_) {
                part = (data_[at_ >> 3] >> (inByte - take)) & ((1u << take) - 1);
            }
            value = (value << take) | part;
            bits -= take;
            at_ += take;
        }
        return static_cast<std::uint16_t>(value);
    }
    void Skip(std::uint64_t bits) { at_ += bits; }
    void Back(std::uint64_t bits) { at_ = bits > at_ ? 0 : at_ - bits; }
    void Write(unsigned bits, std::uint16_t value) {
        while (bits > 0) {
            const unsigned inByte = 8 - static_cast<unsigned>(at_ & 7);
            const unsigned take = bits < inByte ? bits : inByte;
            const unsigned shift = inByte - take;
            if (at_ < sizeBits_) {
                const auto mask = static_cast<std::uint8_t>(((1u << take) - 1) << shift);
                const auto part = static_cast<std::uint8_t>(((value >> (bits - take)) << shift) & mask);
                std::uint8_t& byte = data_[at_ >> 3];
                byte = static_cast<std::uint8_t>((byte & ~mask) | part);
            }
            bits -= take;
            at_ += take;
        }
    }
    // Bits from the start of the buffer.
    std::uint64_t Position() const { return at_; }
    bool Overrun() const { return at_ > sizeBits_; }

  private:
    std::uint8_t* data_;
    std::uint64_t sizeBits_;
    std::uint64_t at_ = 0;
};

}  // namespace zbitstream
