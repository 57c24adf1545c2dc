/*
 * Writes one host value as a single MessagePack value into a buffer that each Packer owns.
 * pack_binary makes a Packer for the call, packs the value at depth 0 and copies the finished
 * buffer into a bytes object. pack() sends exact dicts and dict subclasses to mapping(), lists and
 * tuples to sequence(), and every other value to leaf(). The container walkers call back into
 * pack() with depth + 1, so the nesting check sits on every level. The library's packer and
 * float64() both append to the same buffer, and the output stays in order only because each
 * finishes its write before the next value starts.
 */
#include "py_msgpack_form.hpp"

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "py_artifact.hpp"
#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_recursion.hpp"
#include "json/py_timestamp_fields.hpp"

namespace ks::serialization {
namespace {

constexpr int kMaxDepth = 512;
// MessagePack's str, bin, array and map lengths are at most 32 bits, so every size and count is
// checked against 2^32 - 1 before its header is written.
constexpr std::size_t kItemLimit = std::numeric_limits<std::uint32_t>::max();

using ks::py::steal_or_throw;
using ks::py::throw_host_error;

[[noreturn]] void raise_cannot_serialize(PyObject* obj) {
    throw_host_error(PyExc_TypeError, py::str("Cannot serialize {!s}").format(py::type::handle_of(obj)));
}

class Packer {
public:
    explicit Packer(State& state) : state_(state), packer_(buffer_) {}

    // Every level of nesting passes through pack() and sequence() or
    // mapping(): the leaves stay out of line to keep those frames small.
    void pack(PyObject* o, int depth) {
        // The top-level value is at depth 0. Any value that reaches depth 512, leaf or container,
        // is refused before it is looked at.
        if (depth >= kMaxDepth) throw_host_error(PyExc_ValueError, "recursion limit exceeded.");
        const bool is_map = PyDict_Check(o);
        if (!is_map && !PyList_Check(o) && !PyTuple_Check(o)) return leaf(o, depth);
        // Only containers go deeper through pack(), so only they check the native stack.
        if (ks::stack_running_low()) ks::py::raise_recursion_error(" while packing MessagePack data");
        if (is_map) {
            mapping(o, depth);
        } else {
            sequence(o, depth);
        }
    }

    // Copies the packed bytes out. The buffer dies with the Packer.
    py::bytes result() const { return {buffer_.data(), buffer_.size()}; }

private:
    [[gnu::noinline]] void leaf(PyObject* o, int depth) {
        if (o == Py_None) {
            packer_.pack_nil();
        } else if (o == Py_True) {
            packer_.pack_true();
        } else if (o == Py_False) {
            packer_.pack_false();
        } else if (PyLong_Check(o)) {
            integer(o);
        } else if (PyFloat_Check(o)) {
            float64(PyFloat_AS_DOUBLE(o));
        } else if (PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o)) {
            ks::py::ByteView view = ks::py::ByteView::require(o, "bin");
            // The size is checked first, so the 32-bit casts below never truncate.
            if (view.size() > kItemLimit) throw_host_error(PyExc_ValueError, "bytes object is too large");
            packer_.pack_bin(static_cast<std::uint32_t>(view.size()));
            packer_.pack_bin_body(reinterpret_cast<const char*>(view.data()), static_cast<std::uint32_t>(view.size()));
        } else if (PyUnicode_Check(o)) {
            Py_ssize_t size = 0;
            // This fails, with the host error already set, for text that has no UTF-8 form, such
            // as lone surrogates.
            const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
            if (!utf8) throw py::error_already_set();
            if (static_cast<std::size_t>(size) > kItemLimit) {
                throw_host_error(PyExc_ValueError, "unicode string is too large");
            }
            packer_.pack_str(static_cast<std::uint32_t>(size));
            packer_.pack_str_body(utf8, static_cast<std::uint32_t>(size));
        } else if (is_datetime(state_, o)) {
            // The write hook: the one value beyond MessagePack's own kinds.
            if (const auto fields = ks::json::timestamp_fields(state_.timestamps, o)) {
                char text[ks::json::kMaxTimestampText];
                const auto size = static_cast<std::uint32_t>(ks::json::write_timestamp(*fields, text));
                // A one-entry map whose key is the 9-byte tag, with the timestamp text as its
                // value.
                packer_.pack_map(1);
                packer_.pack_str(9);
                packer_.pack_str_body("$datetime", 9);
                packer_.pack_str(size);
                packer_.pack_str_body(text, size);
            } else {
                // Otherwise the object from datetime_tag is packed in the timestamp's place, at
                // the same depth.
                py::object tag = datetime_tag(state_, o);
                pack(tag.ptr(), depth);
            }
        } else {
            raise_cannot_serialize(o);
        }
    }

    // Always the 64-bit float family: the library's pack_double would write
    // an integral value such as 3.0 or -0.0 as an integer.
    void float64(double v) {
        // Example: 1.0 has the bits 0x3FF0000000000000 and is written as cb 3f f0 00 00 00 00 00
        // 00, the type byte followed by the bits in big-endian order.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        char out[9] = {static_cast<char>(0xcb)};
        for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
        buffer_.write(out, sizeof out);
    }

    void integer(PyObject* o) {
        int overflow = 0;
        // If the value is out of range, overflow is set to +1 or -1 and -1 is returned without an
        // error. That is why -1 only means failure when an error is also set.
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow == 0) {
            if (v >= 0) {
                packer_.pack_uint64(static_cast<std::uint64_t>(v));
            } else {
                packer_.pack_int64(v);
            }
            return;
        }
        // Values from 2^63 to 2^64 - 1 still fit as unsigned. For example, 2^64 - 1 is written as
        // uint64. 2^64 makes the unsigned conversion raise OverflowError, which is cleared before
        // the refusal below. Values below -2^63 go straight to the refusal.
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(o);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                packer_.pack_uint64(u);
                return;
            }
            PyErr_Clear();
        }
        // Outside MessagePack's 64-bit integers: the write hook refuses it.
        raise_cannot_serialize(o);
    }

    [[gnu::noinline]] void sequence(PyObject* o, int depth) {
        // Lists and tuples are read without copying. The header's count is fixed from this first
        // read.
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(o);
        if (static_cast<std::size_t>(count) > kItemLimit) throw_host_error(PyExc_ValueError, "list is too large");
        packer_.pack_array(static_cast<std::uint32_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            // Packing an item can run host code, such as a map subclass's items() or datetime_tag,
            // and that code can shrink the list. A list that got shorter is refused instead of
            // being read past its end.
            if (i >= PySequence_Fast_GET_SIZE(o)) {
                throw_host_error(PyExc_RuntimeError, "list changed size during packing");
            }
            // The borrowed item gets its own reference, so it stays alive even if the list drops
            // it while it is being packed.
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(o, i));
            pack(item.ptr(), depth + 1);
        }
    }

    // A map subclass is written through its own items().
    [[gnu::noinline]] void mapping_items(PyObject* o, int depth) {
        // PyMapping_Items returns a list snapshot of the pairs. Changes to the map during packing
        // cannot alter what is written.
        py::object items = steal_or_throw(PyMapping_Items(o));
        const Py_ssize_t count = PyList_GET_SIZE(items.ptr());
        if (static_cast<std::size_t>(count) > kItemLimit) throw_host_error(PyExc_ValueError, "dict is too large");
        packer_.pack_map(static_cast<std::uint32_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* pair = PyList_GET_ITEM(items.ptr(), i);
            if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
                throw_host_error(PyExc_ValueError, "items must return 2-tuples");
            }
            pack(PyTuple_GET_ITEM(pair, 0), depth + 1);
            pack(PyTuple_GET_ITEM(pair, 1), depth + 1);
        }
    }

    [[gnu::noinline]] void mapping(PyObject* o, int depth) {
        // Only an exact dict is walked directly. A subclass goes through its own items().
        if (!PyDict_CheckExact(o)) return mapping_items(o, depth);
        const Py_ssize_t count = PyDict_GET_SIZE(o);
        if (static_cast<std::size_t>(count) > kItemLimit) throw_host_error(PyExc_ValueError, "dict is too large");
        packer_.pack_map(static_cast<std::uint32_t>(count));
        Py_ssize_t pos = 0, written = 0;
        PyObject *key, *value;
        while (PyDict_Next(o, &pos, &key, &value)) {
            // The key and value get their own references, because packing them may run code that
            // removes them from the dict.
            py::object k = py::reinterpret_borrow<py::object>(key);
            py::object v = py::reinterpret_borrow<py::object>(value);
            // The header has already promised `count` entries. If the dict grew, the loop stops
            // before writing an extra entry. For example, with count 3 and a key added during
            // packing, written reaches 4, the loop breaks and the check below raises.
            if (++written > count) break;
            pack(k.ptr(), depth + 1);
            pack(v.ptr(), depth + 1);
        }
        // Any mismatch, whether the dict grew or shrank, raises instead of leaving output that
        // disagrees with its map header.
        if (written != count) throw_host_error(PyExc_RuntimeError, "dictionary changed size during packing");
    }

    State& state_;
    // buffer_ must be declared before packer_, because the constructor hands buffer_ to packer_
    // and members are built in declaration order.
    msgpack::sbuffer buffer_;
    msgpack::packer<msgpack::sbuffer> packer_;
};

}  // namespace

py::bytes pack_binary(State& state, PyObject* value) {
    Packer packer(state);
    packer.pack(value, 0);
    return packer.result();
}

}  // namespace ks::serialization
