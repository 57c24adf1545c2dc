#include "py_json_reader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "encoding.hpp"
#include "float_text.hpp"
#include "numbers.hpp"
#include "py_c_api.hpp"
#include "py_key_cache.hpp"
#include "py_pending_items.hpp"
#include "py_recursion.hpp"
#include "scan.hpp"
#include "unescape.hpp"
#include "utf8_text.hpp"

namespace ks::json {
namespace {

namespace py = pybind11;

// Thrown on input that is not JSON; the host's reader then reports it.
struct Malformed {};

constexpr const char* kObjectDepth = " while decoding a JSON object from a unicode string";
constexpr const char* kArrayDepth = " while decoding a JSON array from a unicode string";

using ks::py::steal_or_throw;


// One pass over the input. `Unit` is the width of a str's storage, or
// unsigned char with kUtf8 for UTF-8 bytes (checked beforehand).
template <class Unit, bool kUtf8>
class Reader {
public:
    // `ascii`: every unit is below 0x80, so no string needs a look for wide ones.
    Reader(const Unit* units, std::size_t size, bool ascii, ObjectHook hook)
        : s_(units), n_(size), ascii_(ascii), hook_(hook), items_(pending_.stack()) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    py::object document() {
        skip_space();
        py::object result = value();
        skip_space();
        if (i_ != n_) throw Malformed{};
        return result;
    }

private:
    std::uint32_t at(std::size_t i) const { return unit_at(s_, n_, i); }

    void skip_space() {
        while (i_ < n_ && is_json_space(s_[i_])) ++i_;
    }

    bool literal(const char* word) {
        std::size_t j = i_;
        for (; *word != '\0'; ++word, ++j) {
            if (at(j) != static_cast<unsigned char>(*word)) return false;
        }
        i_ = j;
        return true;
    }

    py::object value() {
        switch (at(i_)) {
            case '"': ++i_; return steal_or_throw(string(false));
            case '{': {
                ks::py::RecursionGuard guard(kObjectDepth);
                ++i_;
                ++depth_;
                py::object made = object();
                --depth_;
                return made;
            }
            case '[': {
                ks::py::RecursionGuard guard(kArrayDepth);
                ++i_;
                ++depth_;
                py::object made = array();
                --depth_;
                return made;
            }
            case 'n':
                if (literal("null")) return py::none();
                break;
            case 't':
                if (literal("true")) return py::bool_(true);
                break;
            case 'f':
                if (literal("false")) return py::bool_(false);
                break;
            case 'N':
                if (literal("NaN")) return steal_or_throw(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
                break;
            case 'I':
                if (literal("Infinity")) return steal_or_throw(PyFloat_FromDouble(std::numeric_limits<double>::infinity()));
                break;
            case '-':
                if (at(i_ + 1) == 'I') {
                    if (literal("-Infinity"))
                        return steal_or_throw(PyFloat_FromDouble(-std::numeric_limits<double>::infinity()));
                    break;
                }
                return number();
            default:
                if (is_digit(at(i_))) return number();
                break;
        }
        throw Malformed{};
    }

    // Members wait as key, value pairs on the item stack, so that the dict
    // is made at its final size; one that the hook takes whole needs none.
    py::object object() {
        const std::size_t base = items_.size();
        bool hooked = hook_.key_start == '\0';
        skip_space();
        if (at(i_) == '}') {
            ++i_;
        } else {
            while (true) {
                if (at(i_) != '"') throw Malformed{};
                ++i_;
                const std::uint32_t first = at(i_);
                hooked = hooked || first == static_cast<unsigned char>(hook_.key_start) || first == '\\';
                // Both slots first, as in array(): a failed growth leaks nothing.
                const std::size_t slot = items_.size();
                items_.push_back(nullptr);
                items_.push_back(nullptr);
                items_[slot] = string(true);
                if (items_[slot] == nullptr) throw py::error_already_set();
                skip_space();
                if (at(i_) != ':') throw Malformed{};
                ++i_;
                skip_space();
                items_[slot + 1] = value().release().ptr();
                skip_space();
                const std::uint32_t c = at(i_++);
                if (c == '}') break;
                if (c != ',') throw Malformed{};
                skip_space();
            }
        }
        const std::size_t count = (items_.size() - base) / 2;
        if (hook_.members != nullptr && depth_ == hook_.members_depth) {
            if (PyObject* replacement = hook_.members(hook_.context, items_.data() + base, count)) {
                drop_items(base);
                return py::reinterpret_steal<py::object>(replacement);
            }
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        if (count == 1 && hooked && hook_.one_member != nullptr) {
            if (PyObject* replacement = hook_.one_member(hook_.context, items_[base], items_[base + 1])) {
                drop_items(base);
                return py::reinterpret_steal<py::object>(replacement);
            }
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        py::object dict = steal_or_throw(new_dict(count));
        // Like dict: a repeated key keeps its first place, the last value.
        for (std::size_t k = base; k < items_.size(); k += 2) {
            if (PyDict_SetItem(dict.ptr(), items_[k], items_[k + 1]) < 0) throw py::error_already_set();
        }
        drop_items(base);
        if (hook_.call == nullptr || !hooked) return dict;
        return steal_or_throw(hook_.call(hook_.context, dict.ptr()));
    }

    // Sized once for all its members: growing a dict member by member
    // rebuilds its table on the way. Small ones fit the host's first table.
    static PyObject* new_dict(std::size_t count) {
        return count > 5 ? _PyDict_NewPresized(static_cast<Py_ssize_t>(count)) : PyDict_New();
    }

    // Releases the items from `base` on and takes them off the stack.
    void drop_items(std::size_t base) {
        for (std::size_t k = base; k < items_.size(); ++k) Py_DECREF(items_[k]);
        items_.resize(base);
    }

    // Items wait on one stack shared by every level, so each list is made
    // at its final size.
    py::object array() {
        const std::size_t base = items_.size();
        skip_space();
        if (at(i_) == ']') {
            ++i_;
        } else {
            while (true) {
                // The slot first, so that a failed growth leaks nothing; by
                // index, as a nested list may move the stack.
                const std::size_t slot = items_.size();
                items_.push_back(nullptr);
                // Strings, the most common items, without the round of value().
                if (at(i_) == '"') {
                    ++i_;
                    items_[slot] = string(false);
                    if (items_[slot] == nullptr) throw py::error_already_set();
                } else {
                    PyObject* item = value().release().ptr();
                    items_[slot] = item;
                }
                skip_space();
                const std::uint32_t c = at(i_++);
                if (c == ']') break;
                if (c != ',') throw Malformed{};
                skip_space();
            }
        }
        const std::size_t count = items_.size() - base;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
        if (list == nullptr) throw py::error_already_set();
        for (std::size_t k = 0; k < count; ++k) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), items_[base + k]);
        items_.resize(base);
        return py::reinterpret_steal<py::object>(list);
    }

    py::object number() {
        const std::size_t start = i_;
        const NumberSpan number = scan_number(s_, n_, start);
        if (!number.valid) throw Malformed{};
        i_ = number.end;
        if (number.small) {
            const auto v = static_cast<long long>(number.sum);
            return steal_or_throw(PyLong_FromLongLong(number.negative ? -v : v));
        }
        if (!number.is_float) {
            // The host's own conversion, with its limit on digits.
            const NumberText text(s_ + start, i_ - start);
            return steal_or_throw(PyLong_FromString(text.c_str(), nullptr, 10));
        }
        double v = 0;
        if constexpr (sizeof(Unit) == 1) {
            const char* first = reinterpret_cast<const char*>(s_ + start);
            if (read_double(first, first + (i_ - start), v)) return steal_or_throw(PyFloat_FromDouble(v));
        }
        const NumberText text(s_ + start, i_ - start);
        if (!read_double(text.c_str(), text.c_str() + text.size(), v)) {
            v = PyOS_string_to_double(text.c_str(), nullptr, nullptr);
            if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        }
        return steal_or_throw(PyFloat_FromDouble(v));
    }

    // The plain run from `i` (see scan.hpp); on ASCII input nothing is wide.
    [[gnu::always_inline]] std::size_t plain_run(std::size_t i, bool& wide) const {
        wide = false;
        return ascii_ ? json::plain_run<false>(s_, n_, i, wide) : json::plain_run<true>(s_, n_, i, wide);
    }

    // A str of the plain units [first, first + count).
    PyObject* make_plain(std::size_t first, std::size_t count, bool wide) const {
        if (!wide) {
            if constexpr (sizeof(Unit) == 1) return make_ascii(s_ + first, count);
        }
        if constexpr (kUtf8) {
            return PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(s_ + first), static_cast<Py_ssize_t>(count),
                                        "surrogatepass");
        } else {
            constexpr int kind = sizeof(Unit) == 1 ? PyUnicode_1BYTE_KIND
                                 : sizeof(Unit) == 2 ? PyUnicode_2BYTE_KIND
                                                     : PyUnicode_4BYTE_KIND;
            return PyUnicode_FromKindAndData(kind, s_ + first, static_cast<Py_ssize_t>(count));
        }
    }

    // After the opening quote: a new reference, or null with a host error set.
    PyObject* string(bool is_key) {
        const std::size_t start = i_;
        bool wide = false;
        const std::size_t end = plain_run(start, wide);
        if (at(end) != '"') return escaped_string(start, end, wide).release().ptr();
        const std::size_t length = end - start;
        i_ = end + 1;
        if (!is_key || length > kCachedKeyMaxLength) return make_plain(start, length, wide);
        const KeyProbe probe = probe_key(s_ + start, length * sizeof(Unit), (n_ - start) * sizeof(Unit));
        if (PyObject* cached = keys_.find(probe)) return cached;
        PyObject* key = make_plain(start, length, wide);
        if (key != nullptr) keys_.keep(probe, key);
        return key;
    }

    // A string with escapes: `stop` is where the plain run from `start`
    // ended, `wide` whether it had a unit of 0x80 or above.
    [[gnu::noinline]] py::object escaped_string(std::size_t start, std::size_t stop, bool wide) {
        const std::size_t end = read_escaped<Unit, kUtf8>(s_, n_, start, stop, wide, unescaped_);
        if (end == kOutgrown) return long_escaped_string();
        if (end == kNotJson) throw Malformed{};
        i_ = end;
        // Decoded at the str's own width: copied as it stands.
        py::object str = steal_or_throw(PyUnicode_New(static_cast<Py_ssize_t>(unescaped_.size()), unescaped_.max_char()));
        std::memcpy(PyUnicode_DATA(str.ptr()), unescaped_.data(), unescaped_.size() * unescaped_.width());
        return str;
    }

    // One too long for the scratch text: the rest of it counted, then all
    // of it decoded into a str made at its size, which is its only copy.
    py::object long_escaped_string() {
        py::object str;
        const auto make_room = [&](std::size_t count, std::uint32_t max_char) {
            str = steal_or_throw(PyUnicode_New(static_cast<Py_ssize_t>(count), max_char));
            return PyUnicode_DATA(str.ptr());
        };
        const std::size_t end = read_long_escaped<Unit, kUtf8>(s_, n_, unescaped_, make_room);
        if (end == kNotJson) throw Malformed{};
        if (end == kOutgrown) {
            PyErr_SetString(PyExc_SystemError, "a JSON string decoded to other than its count");
            throw py::error_already_set();
        }
        i_ = end;
        return str;
    }

    const Unit* s_;
    std::size_t n_;
    bool ascii_;
    std::size_t i_ = 0;
    unsigned depth_ = 0;  // objects and arrays open around the current value
    ObjectHook hook_;
    PyKeyCache keys_;
    // This reader's part of the thread's stack of unfinished items.
    PendingItems pending_;
    std::vector<PyObject*>& items_;
    UnescapedText unescaped_;
};

[[noreturn]] void refused_what_the_host_reads() {
    PyErr_SetString(PyExc_RuntimeError, "the JSON reader refused input that the host reads");
    throw py::error_already_set();
}

// Raises what the host's json.loads raises for `text`, which this reader
// refused. The error shows `text` itself: a large one is not copied again.
[[noreturn]] void raise_host_error(py::handle text) {
    py::module_::import("json").attr("loads")(text);
    refused_what_the_host_reads();
}

// The same for bytes that decode to `text`: json.loads reads the text of
// bytes as it reads a str, but for the check for a leading BOM.
[[noreturn]] void raise_host_error_of_bytes(py::handle text) {
    py::module_::import("json").attr("JSONDecoder")().attr("decode")(text);
    refused_what_the_host_reads();
}

// The same for the bytes `data` in `encoding`, decoded whole as the host
// decodes them (its UnicodeDecodeError where they do not decode); neither
// they nor their text is copied again.
[[noreturn]] void raise_host_error_of_bytes(std::string_view data, const char* encoding) {
    py::object text =
        steal_or_throw(PyUnicode_Decode(data.data(), static_cast<Py_ssize_t>(data.size()), encoding, "surrogatepass"));
    raise_host_error_of_bytes(text);
}

template <class Unit, bool kUtf8>
py::object read(const void* data, std::size_t size, bool ascii, ObjectHook hook) {
    Reader<Unit, kUtf8> reader(static_cast<const Unit*>(data), size, ascii, hook);
    return reader.document();
}

// A str's value; throws Malformed.
py::object read_text(PyObject* text, ObjectHook hook) {
    const void* data = PyUnicode_DATA(text);
    const auto size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: return read<Py_UCS1, false>(data, size, PyUnicode_IS_ASCII(text), hook);
        case PyUnicode_2BYTE_KIND: return read<Py_UCS2, false>(data, size, false, hook);
        default: return read<Py_UCS4, false>(data, size, false, hook);
    }
}

}  // namespace

py::object read_json_text(PyObject* text, ObjectHook hook) {
    try {
        return read_text(text, hook);
    } catch (const Malformed&) {
        raise_host_error(text);
    }
}

py::object read_json_bytes(std::string_view data, ObjectHook hook) {
    const std::string_view encoding = detect_encoding(data);
    if (encoding != "utf-8" && encoding != "utf-8-sig") {
        // Rare: decoded whole, as the host does, then read as text. Its
        // errors are those of the bytes: a str would also be refused for a
        // BOM left after decoding.
        py::object text = steal_or_throw(PyUnicode_Decode(data.data(), static_cast<Py_ssize_t>(data.size()),
                                                 encoding.data(), "surrogatepass"));
        try {
            return read_text(text.ptr(), hook);
        } catch (const Malformed&) {
            raise_host_error_of_bytes(text);
        }
    }
    std::string_view body = data;
    if (encoding == "utf-8-sig") body.remove_prefix(3);
    const auto* units = reinterpret_cast<const unsigned char*>(body.data());
    try {
        // The host decodes before it reads: no hook runs on text it cannot decode.
        bool ascii = false;
        if (!is_utf8_with_surrogates(units, body.size(), ascii)) throw Malformed{};
        return read<unsigned char, true>(units, body.size(), ascii, hook);
    } catch (const Malformed&) {
        raise_host_error_of_bytes(data, encoding.data());
    }
}

py::object read_json_utf8(std::string_view data, bool ascii, ObjectHook hook) {
    try {
        return read<unsigned char, true>(data.data(), data.size(), ascii, hook);
    } catch (const Malformed&) {
        raise_host_error(steal_or_throw(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()))));
    }
}

}  // namespace ks::json
