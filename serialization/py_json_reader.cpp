#include "py_json_reader.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "py_artifact.hpp"
#include "py_c_api.hpp"
#include "py_recursion.hpp"

namespace ks::serialization {
namespace {

using ks::py::RecursionGuard;

struct MalformedJson {};

inline bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }

inline int hex_value(std::uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename Unit>
class Parser {
public:
    Parser(const State& state, PyObject* text, const Unit* units, std::size_t size)
        : state_(state), text_(text), s_(units), n_(size) {}

    py::object document() {
        skip_space();
        py::object result = value();
        skip_space();
        if (i_ != n_) throw MalformedJson{};
        return result;
    }

private:
    void skip_space() {
        while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    std::uint32_t at(std::size_t i) const { return i < n_ ? static_cast<std::uint32_t>(s_[i]) : 0xffffffffu; }

    bool literal(const char* word) {
        std::size_t j = i_;
        for (; *word; ++word, ++j) {
            if (at(j) != static_cast<unsigned char>(*word)) return false;
        }
        i_ = j;
        return true;
    }

    py::object value() {
        switch (at(i_)) {
            case '"': ++i_; return string();
            case '{': {
                RecursionGuard guard(" while decoding a JSON object from a unicode string");
                ++i_;
                return object();
            }
            case '[': {
                RecursionGuard guard(" while decoding a JSON array from a unicode string");
                ++i_;
                return array();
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
                if (literal("NaN")) return py::float_(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (literal("Infinity")) return py::float_(std::numeric_limits<double>::infinity());
                break;
            case '-':
                if (literal("-Infinity")) return py::float_(-std::numeric_limits<double>::infinity());
                return number();
            default:
                if (is_digit(at(i_))) return number();
                break;
        }
        throw MalformedJson{};
    }

    py::object number() {
        const std::size_t start = i_;
        if (at(i_) == '-') ++i_;
        if (at(i_) == '0') {
            ++i_;
        } else if (is_digit(at(i_))) {
            while (is_digit(at(i_))) ++i_;
        } else {
            throw MalformedJson{};
        }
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
        const std::size_t length = i_ - start;
        if (!is_float && length <= 18) {
            long long v = 0;
            std::size_t k = start;
            const bool negative = s_[k] == '-';
            if (negative) ++k;
            for (; k < i_; ++k) v = v * 10 + static_cast<long long>(s_[k] - '0');
            return steal_or_throw(PyLong_FromLongLong(negative ? -v : v));
        }
        std::string digits(length, '\0');
        for (std::size_t k = 0; k < length; ++k) digits[k] = static_cast<char>(s_[start + k]);
        if (!is_float) return steal_or_throw(PyLong_FromString(digits.c_str(), nullptr, 10));
        const double v = PyOS_string_to_double(digits.c_str(), nullptr, nullptr);
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return steal_or_throw(PyFloat_FromDouble(v));
    }

    std::uint32_t hex4(std::size_t at_index) const {
        if (at_index + 4 > n_) throw MalformedJson{};
        std::uint32_t v = 0;
        for (std::size_t k = at_index; k < at_index + 4; ++k) {
            const int h = hex_value(static_cast<std::uint32_t>(s_[k]));
            if (h < 0) throw MalformedJson{};
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return v;
    }

    // Called after the opening quote.
    py::object string() {
        const std::size_t start = i_;
        while (i_ < n_) {
            const std::uint32_t c = s_[i_];
            if (c == '"') {
                py::object str = steal_or_throw(
                    PyUnicode_Substring(text_, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(i_)));
                ++i_;
                return str;
            }
            if (c == '\\') break;
            if (c < 0x20) throw MalformedJson{};
            ++i_;
        }
        if (i_ >= n_) throw MalformedJson{};
        std::vector<Py_UCS4> chars(s_ + start, s_ + i_);
        while (true) {
            if (i_ >= n_) throw MalformedJson{};
            std::uint32_t c = s_[i_];
            if (c == '"') {
                ++i_;
                break;
            }
            if (c < 0x20) throw MalformedJson{};
            if (c != '\\') {
                chars.push_back(c);
                ++i_;
                continue;
            }
            const std::uint32_t e = at(i_ + 1);
            i_ += 2;
            switch (e) {
                case '"': chars.push_back('"'); break;
                case '\\': chars.push_back('\\'); break;
                case '/': chars.push_back('/'); break;
                case 'b': chars.push_back('\b'); break;
                case 'f': chars.push_back('\f'); break;
                case 'n': chars.push_back('\n'); break;
                case 'r': chars.push_back('\r'); break;
                case 't': chars.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = hex4(i_);
                    i_ += 4;
                    // An escaped high surrogate joins an escaped low one that
                    // follows at once; any other pair stays as two characters.
                    if (unit >= 0xd800 && unit <= 0xdbff && at(i_) == '\\' && at(i_ + 1) == 'u') {
                        const std::uint32_t low = hex4(i_ + 2);
                        if (low >= 0xdc00 && low <= 0xdfff) {
                            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                            i_ += 6;
                        }
                    }
                    chars.push_back(unit);
                    break;
                }
                default: throw MalformedJson{};
            }
        }
        return steal_or_throw(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, chars.data(),
                                                        static_cast<Py_ssize_t>(chars.size())));
    }

    py::object object() {
        py::object dict = steal_or_throw(PyDict_New());
        skip_space();
        if (at(i_) == '}') {
            ++i_;
            return artifact_object_hook(state_, dict.ptr());
        }
        while (true) {
            if (at(i_) != '"') throw MalformedJson{};
            ++i_;
            py::object key = string();
            skip_space();
            if (at(i_) != ':') throw MalformedJson{};
            ++i_;
            skip_space();
            py::object item = value();
            if (PyDict_SetItem(dict.ptr(), key.ptr(), item.ptr()) < 0) throw py::error_already_set();
            skip_space();
            const std::uint32_t c = at(i_);
            ++i_;
            if (c == '}') break;
            if (c != ',') throw MalformedJson{};
            skip_space();
        }
        return artifact_object_hook(state_, dict.ptr());
    }

    py::object array() {
        py::object list = steal_or_throw(PyList_New(0));
        skip_space();
        if (at(i_) == ']') {
            ++i_;
            return list;
        }
        while (true) {
            py::object item = value();
            if (PyList_Append(list.ptr(), item.ptr()) < 0) throw py::error_already_set();
            skip_space();
            const std::uint32_t c = at(i_);
            ++i_;
            if (c == ']') break;
            if (c != ',') throw MalformedJson{};
            skip_space();
        }
        return list;
    }

    const State& state_;
    PyObject* text_;
    const Unit* s_;
    std::size_t n_;
    std::size_t i_ = 0;
};

template <typename Unit>
py::object parse(const State& state, PyObject* text) {
    Parser<Unit> parser(state, text, static_cast<const Unit*>(PyUnicode_DATA(text)),
                        static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
    return parser.document();
}

}  // namespace

py::object read_json(const State& state, PyObject* text) {
    try {
        switch (PyUnicode_KIND(text)) {
            case PyUnicode_1BYTE_KIND: return parse<Py_UCS1>(state, text);
            case PyUnicode_2BYTE_KIND: return parse<Py_UCS2>(state, text);
            default: return parse<Py_UCS4>(state, text);
        }
    } catch (const MalformedJson&) {
        // The host's reader reports the fault with its own message and
        // position; it raises on every text refused above.
        return state.json_loads(py::handle(text), py::arg("cls") = state.artifact_decoder);
    }
}

}  // namespace ks::serialization
