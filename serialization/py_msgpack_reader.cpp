// Reading the binary form: MessagePack bytes straight into host objects.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/py_key_cache.hpp"
#include "json/py_pending_items.hpp"
#include "json/py_timestamp_fields.hpp"
#include "msgpack_head.hpp"
#include "py_bytes.hpp"
#include "py_errors.hpp"
#include "py_msgpack_form.hpp"

namespace ks::serialization {
namespace {

using ks::py::throw_host_error;
using msgpack_format::Head;
using msgpack_format::Kind;

constexpr std::size_t kMaxDepth = 512;
constexpr std::string_view kDatetimeTag = "$datetime";
// From this size on an input keeps its recent map keys; a smaller one has
// too few keys to repay setting the cache up.
constexpr std::size_t kKeyCacheFrom = 256;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

[[noreturn]] void refuse(const std::string& message) { throw_host_error(PyExc_ValueError, message); }
[[noreturn]] void incomplete() { refuse("Unpack failed: incomplete input"); }

bool is_ascii(const unsigned char* p, std::size_t n, std::size_t readable) {
    std::uint64_t any = 0;
    if (n < 8 && readable >= 8) {
        // One load, with the bytes past the text masked off.
        std::memcpy(&any, p, sizeof any);
        const std::uint64_t first_n = std::endian::native == std::endian::little
                                          ? (std::uint64_t{1} << (8 * n)) - 1
                                          : ~(~std::uint64_t{0} >> (8 * n));
        return (any & kHighBits & first_n) == 0;
    }
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + k, sizeof word);
        any |= word;
    }
    for (; k < n; ++k) any |= p[k];
    return (any & kHighBits) == 0;
}

// A str of UTF-8 bytes, strictly decoded; ASCII, the common case, copied.
// `readable`: the bytes that may be read from `p` on (at least `n`).
PyObject* new_text(const unsigned char* p, std::size_t n, std::size_t readable) {
    if (!is_ascii(p, n, readable)) {
        return PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(p), static_cast<Py_ssize_t>(n), nullptr);
    }
    return ks::json::make_ascii(p, n);
}

// One pass over the input, without recursion: the arrays and maps being
// read are frames. An array's list is made at its count and filled in
// order; a map's keys and values wait on the item stack, and its dict is
// made at its final size once its last value is read. Every value takes at
// least a byte, so a count is believed only once the rest of the input can
// hold all that the open frames still expect: a list's slots never
// outnumber the input's bytes, however deep the nesting.
class Reader {
public:
    Reader(const State& state, const unsigned char* data, std::size_t size)
        : state_(state), start_(data), p_(data), end_(data + size), items_(pending_.stack()) {
        if (size >= kKeyCacheFrom) keys_.emplace();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        for (std::size_t k = 0; k < depth_; ++k) Py_XDECREF(frames_[k].list);
    }

    py::object value() {
        for (;;) {
            PyObject* made = next();
            if (made == nullptr) continue;  // an array or map began
            // Put the value in its place, then finish each container that
            // it completes.
            for (;;) {
                if (depth_ == 0) {
                    if (p_ != end_) {
                        Py_DECREF(made);
                        refuse("unpack(b) received extra data.");
                    }
                    return py::reinterpret_steal<py::object>(made);
                }
                push(made);
                Frame& top = frames_[depth_ - 1];
                if (top.list != nullptr) fill_list(top);
                if (top.unstarted != 0) break;
                made = finish(frames_[--depth_]);
            }
        }
    }

private:
    struct Frame {
        PyObject* list;         // an array's list (owned), filled in order; null for a map
        std::size_t next;       // an array's next slot, or where a map's first key is on the item stack
        std::size_t unstarted;  // the items, or keys and values, it expects that have not begun
        std::size_t tag;        // a map's: where the value of its last "$datetime" key is, or 0
    };

    // The next value that is whole in its head and body, as a new
    // reference; or null when an array or map began.
    PyObject* next() {
        if (p_ == end_) incomplete();
        bool is_key = false;
        if (depth_ > 0) {
            // A map expects an even number of values, key first.
            Frame& top = frames_[depth_ - 1];
            is_key = top.list == nullptr && top.unstarted % 2 == 0;
            --top.unstarted;
            --owed_;
        }
        Head head;
        if (!msgpack_format::read_head(p_, static_cast<std::size_t>(end_ - p_), head)) incomplete();
        const std::size_t offset = static_cast<std::size_t>(p_ - start_);
        p_ += head.size;
        PyObject* made = nullptr;
        switch (head.kind) {
            case Kind::nil:
            case Kind::boolean:
            case Kind::unsigned_int:
            case Kind::signed_int:
            case Kind::float32:
            case Kind::float64: made = scalar(head); break;
            case Kind::str: made = text(body(head.count), head.count, is_key); break;
            case Kind::bin: {
                const unsigned char* bytes = body(head.count);
                made = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes), head.count);
                break;
            }
            case Kind::array:
            case Kind::map:
                if (is_key) {
                    refuse(std::string(head.kind == Kind::map ? "dict" : "list") + " is not allowed for map key");
                }
                if (head.count != 0) {
                    open(head);
                    return nullptr;
                }
                made = head.kind == Kind::map ? PyDict_New() : PyList_New(0);
                break;
            case Kind::ext: refuse("MessagePack extension types are not supported");
            case Kind::never_used:
                refuse("Unpack failed: malformed MessagePack data at offset " + std::to_string(offset));
        }
        if (made == nullptr) throw py::error_already_set();
        if (is_key && !PyUnicode_CheckExact(made) && !PyBytes_CheckExact(made) && !PyLong_CheckExact(made)) {
            const std::string type = ks::py::type_name(made);
            Py_DECREF(made);
            refuse(type + " is not allowed for map key");
        }
        return made;
    }

    static bool is_scalar(Kind kind) { return kind <= Kind::float64; }

    // A value held whole in its head: nil, a boolean or a number.
    static PyObject* scalar(const Head& head) {
        switch (head.kind) {
            case Kind::nil: return Py_NewRef(Py_None);
            case Kind::boolean: return PyBool_FromLong(static_cast<long>(head.bits));
            case Kind::unsigned_int: return PyLong_FromUnsignedLongLong(head.bits);
            case Kind::signed_int: return PyLong_FromLongLong(head.as_signed());
            default: return PyFloat_FromDouble(head.as_double());
        }
    }

    // The scalars that follow in an open array, read straight into its
    // slots without the round of next() for each (long arrays of numbers
    // are common); stops at any other value and leaves it, and a cut head,
    // to next().
    void fill_list(Frame& top) {
        while (top.unstarted != 0 && p_ != end_) {
            Head head;
            if (!msgpack_format::read_head(p_, static_cast<std::size_t>(end_ - p_), head) || !is_scalar(head.kind)) {
                return;
            }
            PyObject* made = scalar(head);
            if (made == nullptr) throw py::error_already_set();
            p_ += head.size;
            --top.unstarted;
            --owed_;
            PyList_SET_ITEM(top.list, static_cast<Py_ssize_t>(top.next++), made);
        }
    }

    // The `size` bytes of a str or bin body, which the input must hold.
    const unsigned char* body(std::size_t size) {
        if (size > static_cast<std::size_t>(end_ - p_)) incomplete();
        const unsigned char* first = p_;
        p_ += size;
        return first;
    }

    // A str value, or a map key: a key met again recently reuses its str.
    PyObject* text(const unsigned char* p, std::size_t size, bool is_key) {
        const auto readable = static_cast<std::size_t>(end_ - p);
        if (!is_key) return new_text(p, size, readable);
        if (std::string_view(reinterpret_cast<const char*>(p), size) == kDatetimeTag) {
            frames_[depth_ - 1].tag = items_.size() + 1;
        }
        if (!keys_ || size > ks::json::kCachedKeyMaxLength) return new_text(p, size, readable);
        const ks::json::KeyProbe probe = ks::json::probe_key(p, size, readable);
        if (PyObject* cached = keys_->find(probe)) return cached;
        PyObject* key = new_text(p, size, readable);
        if (key != nullptr) keys_->keep(probe, key);
        return key;
    }

    void open(const Head& head) {
        if (depth_ >= kMaxDepth) refuse("MessagePack value nested too deeply");
        if (depth_ == kNearFrames) {
            // Deeper values take their frames from the heap, not the stack.
            deep_frames_ = std::make_unique_for_overwrite<Frame[]>(kMaxDepth);
            std::copy(frames_, frames_ + depth_, deep_frames_.get());
            frames_ = deep_frames_.get();
        }
        const bool is_map = head.kind == Kind::map;
        const std::size_t values = is_map ? 2 * std::size_t{head.count} : head.count;
        owed_ += values;
        if (owed_ > static_cast<std::size_t>(end_ - p_)) incomplete();
        if (is_map) {
            frames_[depth_++] = {nullptr, items_.size(), values, 0};
            return;
        }
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(values));
        if (list == nullptr) throw py::error_already_set();
        frames_[depth_++] = {list, 0, values, 0};
    }

    // Takes `made` (a new reference) into the open array or map.
    void push(PyObject* made) {
        Frame& top = frames_[depth_ - 1];
        if (top.list != nullptr) {
            PyList_SET_ITEM(top.list, static_cast<Py_ssize_t>(top.next++), made);
            return;
        }
        try {
            items_.push_back(made);
        } catch (...) {
            Py_DECREF(made);
            throw;
        }
    }

    // The list or map of a frame whose values are all read, as a new
    // reference. A map with a "$datetime" key is the timestamp its value
    // reads as, and no dict is made for it.
    PyObject* finish(Frame& frame) {
        if (frame.list != nullptr) return std::exchange(frame.list, nullptr);
        if (frame.tag != 0) {
            py::object stamp = ks::json::timestamp_from_text(state_.timestamps, items_[frame.tag]);
            drop_items(frame.next);
            return stamp.release().ptr();
        }
        // Sized once for all its entries; small ones fit the host's first table.
        const std::size_t entries = (items_.size() - frame.next) / 2;
        auto dict = py::reinterpret_steal<py::object>(
            entries > 5 ? _PyDict_NewPresized(static_cast<Py_ssize_t>(entries)) : PyDict_New());
        if (!dict) throw py::error_already_set();
        // As a dict grows: a repeated key keeps its first place, the last value.
        PyObject* const* const items = items_.data();
        for (std::size_t k = frame.next, end = items_.size(); k < end; k += 2) {
            if (PyDict_SetItem(dict.ptr(), items[k], items[k + 1]) < 0) throw py::error_already_set();
        }
        drop_items(frame.next);
        return dict.release().ptr();
    }

    void drop_items(std::size_t base) {
        PyObject* const* const items = items_.data();
        for (std::size_t k = base, end = items_.size(); k < end; ++k) Py_DECREF(items[k]);
        items_.resize(base);
    }

    const State& state_;
    const unsigned char* const start_;
    const unsigned char* p_;
    const unsigned char* const end_;
    std::size_t owed_ = 0;  // the values that the open frames expect and have not begun
    // The open frames, innermost last: in near_frames_ while few.
    static constexpr std::size_t kNearFrames = 16;
    Frame near_frames_[kNearFrames];
    std::unique_ptr<Frame[]> deep_frames_;
    Frame* frames_ = near_frames_;
    std::size_t depth_ = 0;
    std::optional<ks::json::PyKeyCache> keys_;
    // This reader's part of the thread's stack of unfinished items (values
    // of the arrays and maps being read).
    ks::json::PendingItems pending_;
    std::vector<PyObject*>& items_;
};

}  // namespace

py::object unpack_binary(const State& state, PyObject* data) {
    if (PyBytes_CheckExact(data)) {
        Reader reader(state, reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(data)),
                      static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
        return reader.value();
    }
    const ks::py::ByteView view = ks::py::ByteView::require(data, "data");
    Reader reader(state, view.data(), view.size());
    return reader.value();
}

}  // namespace ks::serialization
