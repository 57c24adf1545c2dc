// A reader's recent keys. A document's keys come back in every record: a
// key met again recently reuses its str. A slot remembers where in the
// input its key was read and its first and last eight bytes, so that a hit
// on a key of up to 16 bytes needs no further comparison. Each key may sit
// in either of the two slots of its set, so that two keys of one record
// rarely push each other out.
//
// Keys are told apart by their bytes as they stand in the input (UTF-8, or
// a str's 1-, 2- or 4-byte storage): the input must outlive the cache.
// This part needs no host; `Handle` is the cached value (a str), which the
// owner counts references to: py_key_cache.hpp does so for the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ks::json {

// Longer keys are rarely names that come back: readers make them afresh.
constexpr std::size_t kCachedKeyMaxLength = 64;

// A key as the cache tells keys apart.
struct KeyProbe {
    const unsigned char* bytes;
    std::size_t size;
    std::uint64_t head;  // the first eight bytes, or all of a shorter key
    std::uint64_t tail;  // the last eight bytes, or zero
    std::size_t set;     // the index of the set's first slot
};

constexpr unsigned kKeyCacheSlotBits = 8;

// `readable`: the bytes that may be read from `bytes` on (at least `size`);
// a short key's load may reach past it into the rest of the input.
inline KeyProbe probe_key(const void* bytes, std::size_t size, std::size_t readable) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (size >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + size - 8, 8);
    } else if (readable >= 8) {
        // One load, with the bytes past the key masked off.
        std::memcpy(&head, p, 8);
        head &= (std::uint64_t{1} << (8 * size)) - 1;
    } else {
        std::memcpy(&head, p, size);
    }
    const std::uint64_t mixed = (head ^ ((tail << 29) | (tail >> 35)) ^ size) * 0x9e3779b97f4a7c15u;
    return {p, size, head, tail, static_cast<std::size_t>(mixed >> (64 - kKeyCacheSlotBits)) & ~std::size_t{1}};
}

// The slots; `Handle` is a pointer, null in an empty slot.
template <class Handle>
class KeySlots {
public:
    KeySlots() = default;
    KeySlots(const KeySlots&) = delete;
    KeySlots& operator=(const KeySlots&) = delete;

    // The handle kept for the key that `key` probed for (borrowed), or null.
    Handle find(const KeyProbe& key) const {
        for (std::size_t way = 0; way < 2; ++way) {
            const Slot& slot = slots_[key.set + way];
            if (slot.handle == nullptr || slot.size != key.size || slot.head != key.head || slot.tail != key.tail)
                continue;
            if (key.size > 16 && std::memcmp(slot.bytes, key.bytes, key.size) != 0) continue;
            return slot.handle;
        }
        return nullptr;
    }

    // Into the first slot of the key's set; what was there moves to the
    // second. Returns the handle that falls out of the set, or null.
    Handle keep(const KeyProbe& key, Handle handle) {
        const Handle dropped = slots_[key.set + 1].handle;
        slots_[key.set + 1] = slots_[key.set];
        slots_[key.set] = {handle, key.bytes, key.size, key.head, key.tail};
        return dropped;
    }

    // Calls `release` with every handle kept (for the owner's destructor).
    template <class Release>
    void release_all(Release release) {
        for (Slot& slot : slots_) {
            if (slot.handle != nullptr) release(slot.handle);
            slot.handle = nullptr;
        }
    }

private:
    struct Slot {
        Handle handle = nullptr;
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
    };
    Slot slots_[std::size_t{1} << kKeyCacheSlotBits];
};

}  // namespace ks::json
