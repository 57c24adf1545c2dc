#include "py_json_reader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "float_text.hpp"
#include "py_key_cache.hpp"
#include "py_recursion.hpp"
#include "simd.hpp"
#include "utf8_text.hpp"

namespace ks::json {
namespace {

namespace py = pybind11;

// Thrown on input that is not JSON; the host's reader then reports it.
struct Malformed {};

constexpr const char* kObjectDepth = " while decoding a JSON object from a unicode string";
constexpr const char* kArrayDepth = " while decoding a JSON array from a unicode string";
constexpr std::uint32_t kEnd = 0xffffffffu;

inline py::object steal(PyObject* o) {
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

inline bool is_digit(std::uint32_t c) { return c - '0' < 10; }

inline int hex_value(std::uint32_t c) {
    if (c - '0' < 10) return static_cast<int>(c - '0');
    if (c - 'a' < 6) return static_cast<int>(c - 'a' + 10);
    if (c - 'A' < 6) return static_cast<int>(c - 'A' + 10);
    return -1;
}

inline PyObject* make_ascii(const void* chars, std::size_t count) {
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(count), 127);
    if (s != nullptr) std::memcpy(PyUnicode_DATA(s), chars, count);
    return s;
}

// The text of a number as a NUL-terminated char string, for the host's
// converters; on the stack unless the number is long.
class NumberText {
public:
    template <class Unit>
    NumberText(const Unit* first, std::size_t count) {
        if (count >= sizeof small_) {
            big_.resize(count);
            chars_ = big_.data();
        }
        for (std::size_t k = 0; k < count; ++k) chars_[k] = static_cast<char>(first[k]);
        chars_[count] = '\0';
        size_ = count;
    }
    const char* c_str() const { return chars_; }
    std::size_t size() const { return size_; }

private:
    char small_[64];
    std::string big_;  // resize() leaves room for the terminator
    char* chars_ = small_;
    std::size_t size_ = 0;
};

// The items of unfinished lists, kept between documents so that reading
// does not start each time on fresh memory.
constexpr std::size_t kKeptItems = 1 << 16;

std::vector<PyObject*>& pending_items() {
    thread_local std::vector<PyObject*> items;
    return items;
}

// One pass over the input. `Unit` is the width of a str's storage, or
// unsigned char with kUtf8 for UTF-8 bytes (checked beforehand).
template <class Unit, bool kUtf8>
class Reader {
public:
    // `ascii`: every unit is below 0x80, so no string needs a look for wide ones.
    Reader(const Unit* units, std::size_t size, bool ascii, ObjectHook hook)
        : s_(units), n_(size), ascii_(ascii), hook_(hook), items_(pending_items()), items_base_(items_.size()) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        // Null where an item failed.
        for (std::size_t k = items_base_; k < items_.size(); ++k) Py_XDECREF(items_[k]);
        items_.resize(items_base_);
        // A huge document's stack is not kept for the rest of the thread's life.
        if (items_base_ == 0 && items_.capacity() > kKeptItems) std::vector<PyObject*>().swap(items_);
    }

    py::object document() {
        skip_space();
        py::object result = value();
        skip_space();
        if (i_ != n_) throw Malformed{};
        return result;
    }

private:
    std::uint32_t at(std::size_t i) const { return i < n_ ? static_cast<std::uint32_t>(s_[i]) : kEnd; }

    void skip_space() {
        while (i_ < n_) {
            const std::uint32_t c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++i_;
        }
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
            case '"': ++i_; return steal(string(false));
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
                if (literal("NaN")) return steal(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
                break;
            case 'I':
                if (literal("Infinity")) return steal(PyFloat_FromDouble(std::numeric_limits<double>::infinity()));
                break;
            case '-':
                if (at(i_ + 1) == 'I') {
                    if (literal("-Infinity"))
                        return steal(PyFloat_FromDouble(-std::numeric_limits<double>::infinity()));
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
        py::object dict = steal(new_dict(count));
        // Like dict: a repeated key keeps its first place, the last value.
        for (std::size_t k = base; k < items_.size(); k += 2) {
            if (PyDict_SetItem(dict.ptr(), items_[k], items_[k + 1]) < 0) throw py::error_already_set();
        }
        drop_items(base);
        if (hook_.call == nullptr || !hooked) return dict;
        return steal(hook_.call(hook_.context, dict.ptr()));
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

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? as the host reads it:
    // a fraction or exponent without digits is not part of the number.
    py::object number() {
        const std::size_t start = i_;
        const bool negative = at(i_) == '-';
        if (negative) ++i_;
        const std::size_t first_digit = i_;
        // Summed on the way; the sum counts only for up to 18 digits.
        std::uint64_t sum = 0;
        if (at(i_) == '0') {
            ++i_;
        } else {
            for (std::uint32_t c = at(i_); is_digit(c); c = at(++i_)) sum = sum * 10 + (c - '0');
            if (i_ == first_digit) throw Malformed{};
        }
        const std::size_t digits = i_ - first_digit;
        bool is_float = false;
        if (at(i_) == '.' && is_digit(at(i_ + 1))) {
            is_float = true;
            i_ += 2;
            while (is_digit(at(i_))) ++i_;
        }
        if (at(i_) == 'e' || at(i_) == 'E') {
            std::size_t j = i_ + 1;
            if (at(j) == '+' || at(j) == '-') ++j;
            if (is_digit(at(j))) {
                while (is_digit(at(j))) ++j;
                is_float = true;
                i_ = j;
            }
        }
        if (!is_float) {
            if (digits <= 18) {
                const auto v = static_cast<long long>(sum);
                return steal(PyLong_FromLongLong(negative ? -v : v));
            }
            // The host's own conversion, with its limit on digits.
            const NumberText text(s_ + start, i_ - start);
            return steal(PyLong_FromString(text.c_str(), nullptr, 10));
        }
        double v = 0;
        if constexpr (sizeof(Unit) == 1) {
            const char* first = reinterpret_cast<const char*>(s_ + start);
            if (read_double(first, first + (i_ - start), v)) return steal(PyFloat_FromDouble(v));
        }
        const NumberText text(s_ + start, i_ - start);
        if (!read_double(text.c_str(), text.c_str() + text.size(), v)) {
            v = PyOS_string_to_double(text.c_str(), nullptr, nullptr);
            if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        }
        return steal(PyFloat_FromDouble(v));
    }

    // The end of the run from `i` of characters that stand for themselves
    // (no quote, backslash or control character); `wide` tells whether it
    // has any unit of 0x80 or above.
    template <bool kTrackWide>
    [[gnu::always_inline]] std::size_t plain_run(std::size_t i, bool& wide) const {
#if KS_JSON_SSE2
        if constexpr (sizeof(Unit) == 1) {
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            const __m128i control = _mm_set1_epi8(0x1f);
            const auto stops_in = [&](__m128i chunk) {
                return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                    _mm_cmpeq_epi8(_mm_max_epu8(chunk, control), control));
            };
            const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + at)); };
            unsigned high = 0;
            std::size_t clean = 0;  // chunks passed so far
            while (i + 16 <= n_) {
                // Past 64 plain bytes the run is a long one (a key, a blob):
                // 64 bytes a step with one test, until a stop is near.
                if (++clean > 4) {
                    while (i + 64 <= n_) {
                        const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
                        const __m128i stop = _mm_or_si128(_mm_or_si128(stops_in(a), stops_in(b)),
                                                          _mm_or_si128(stops_in(c), stops_in(d)));
                        if (_mm_movemask_epi8(stop) != 0) break;
                        if (kTrackWide) {
                            high |= static_cast<unsigned>(
                                _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))));
                        }
                        i += 64;
                    }
                    clean = 0;
                    if (i + 16 > n_) break;
                }
                const __m128i chunk = load(i);
                const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stops_in(chunk)));
                const unsigned highs = kTrackWide ? static_cast<unsigned>(_mm_movemask_epi8(chunk)) : 0;
                if (stops != 0) {
                    const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
                    wide = (high | (highs & ((1u << k) - 1))) != 0;
                    return i + k;
                }
                high |= highs;
                i += 16;
            }
            wide = high != 0;
        }
#endif
        for (; i < n_; ++i) {
            const std::uint32_t c = s_[i];
            if (c == '"' || c == '\\' || c < 0x20) return i;
            if (kTrackWide && c >= 0x80) wide = true;
        }
        return i;
    }

    // The plain run from `i`, as above; on ASCII input nothing is wide.
    [[gnu::always_inline]] std::size_t plain_run(std::size_t i, bool& wide) const {
        wide = false;
        return ascii_ ? plain_run<false>(i, wide) : plain_run<true>(i, wide);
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
        if (at(end) != '"') return escaped_string(start, end).release().ptr();
        const std::size_t length = end - start;
        i_ = end + 1;
        if (!is_key || length > kCachedKeyMaxLength) return make_plain(start, length, wide);
        const KeyProbe probe = probe_key(s_ + start, length * sizeof(Unit), (n_ - start) * sizeof(Unit));
        if (PyObject* cached = keys_.find(probe)) return cached;
        PyObject* key = make_plain(start, length, wide);
        if (key != nullptr) keys_.keep(probe, key);
        return key;
    }

    std::uint32_t hex4(std::size_t first) const {
        std::uint32_t v = 0;
        for (std::size_t k = first; k < first + 4; ++k) {
            const int h = k < n_ ? hex_value(static_cast<std::uint32_t>(s_[k])) : -1;
            if (h < 0) throw Malformed{};
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return v;
    }

    void append_plain(std::size_t first, std::size_t last) {
        if constexpr (kUtf8) {
            const unsigned char* p = s_ + first;
            const unsigned char* end = s_ + last;
            while (p < end) {
                if (*p < 0x80) {
                    scratch_.push_back(*p++);
                } else {
                    scratch_.push_back(decode_utf8_sequence(p));
                }
            }
        } else {
            scratch_.insert(scratch_.end(), s_ + first, s_ + last);
        }
    }

    // A string with escapes: `stop` is where the plain run from `start` ended.
    [[gnu::noinline]] py::object escaped_string(std::size_t start, std::size_t stop) {
        scratch_.clear();
        append_plain(start, stop);
        i_ = stop;
        while (true) {
            const std::uint32_t c = at(i_);
            if (c == '"') {
                ++i_;
                break;
            }
            if (c != '\\') throw Malformed{};  // the end of the input or a control character
            const std::uint32_t e = at(i_ + 1);
            i_ += 2;
            switch (e) {
                case '"': scratch_.push_back('"'); break;
                case '\\': scratch_.push_back('\\'); break;
                case '/': scratch_.push_back('/'); break;
                case 'b': scratch_.push_back('\b'); break;
                case 'f': scratch_.push_back('\f'); break;
                case 'n': scratch_.push_back('\n'); break;
                case 'r': scratch_.push_back('\r'); break;
                case 't': scratch_.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = hex4(i_);
                    i_ += 4;
                    // An escaped high surrogate joins an escaped low one
                    // right after it; any other one stays a lone character.
                    if (unit >= 0xd800 && unit <= 0xdbff && at(i_) == '\\' && at(i_ + 1) == 'u') {
                        const std::uint32_t low = hex4(i_ + 2);
                        if (low >= 0xdc00 && low <= 0xdfff) {
                            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                            i_ += 6;
                        }
                    }
                    scratch_.push_back(unit);
                    break;
                }
                default: throw Malformed{};
            }
            bool wide = false;
            const std::size_t end = plain_run(i_, wide);
            append_plain(i_, end);
            i_ = end;
        }
        return steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, scratch_.data(),
                                               static_cast<Py_ssize_t>(scratch_.size())));
    }

    const Unit* s_;
    std::size_t n_;
    bool ascii_;
    std::size_t i_ = 0;
    unsigned depth_ = 0;  // objects and arrays open around the current value
    ObjectHook hook_;
    PyKeyCache keys_;
    // Owned references from items_base_ on; the stack below belongs to a
    // reader further out on this thread (one that a hook called into).
    std::vector<PyObject*>& items_;
    std::size_t items_base_;
    std::vector<Py_UCS4> scratch_;
};

// Raises what the host's json.loads raises for `input`, which this reader
// refused.
[[noreturn]] void raise_host_error(py::handle input) {
    py::module_::import("json").attr("loads")(input);
    PyErr_SetString(PyExc_RuntimeError, "the JSON reader refused input that the host reads");
    throw py::error_already_set();
}

template <class Unit, bool kUtf8>
py::object read(const void* data, std::size_t size, bool ascii, ObjectHook hook) {
    Reader<Unit, kUtf8> reader(static_cast<const Unit*>(data), size, ascii, hook);
    return reader.document();
}

// json.detect_encoding: a BOM names the encoding; otherwise zero bytes among
// the first four tell UTF-16 and UTF-32 from UTF-8.
const char* detect_encoding(std::string_view b) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    if (b.starts_with(std::string_view("\x00\x00\xfe\xff", 4)) || b.starts_with(std::string_view("\xff\xfe\x00\x00", 4)))
        return "utf-32";
    if (b.starts_with("\xfe\xff") || b.starts_with("\xff\xfe")) return "utf-16";
    if (b.starts_with("\xef\xbb\xbf")) return "utf-8-sig";
    if (b.size() >= 4) {
        if (byte(0) == 0) return byte(1) != 0 ? "utf-16-be" : "utf-32-be";
        if (byte(1) == 0) return byte(2) != 0 || byte(3) != 0 ? "utf-16-le" : "utf-32-le";
    } else if (b.size() == 2) {
        if (byte(0) == 0) return "utf-16-be";
        if (byte(1) == 0) return "utf-16-le";
    }
    return "utf-8";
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
        py::object text = steal(PyUnicode_Decode(data.data(), static_cast<Py_ssize_t>(data.size()),
                                                 encoding.data(), "surrogatepass"));
        try {
            return read_text(text.ptr(), hook);
        } catch (const Malformed&) {
            raise_host_error(steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()))));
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
        raise_host_error(steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()))));
    }
}

py::object read_json_utf8(std::string_view data, bool ascii, ObjectHook hook) {
    try {
        return read<unsigned char, true>(data.data(), data.size(), ascii, hook);
    } catch (const Malformed&) {
        raise_host_error(steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()))));
    }
}

}  // namespace ks::json
