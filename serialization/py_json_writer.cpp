#include "py_json_writer.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base64.hpp"
#include "py_artifact.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_json_text.hpp"
#include "py_recursion.hpp"
#include "py_timestamp_text.hpp"

namespace ks::serialization {
namespace {

using Item = std::pair<py::object, py::object>;
using ks::py::RecursionGuard;

class Writer {
public:
    Writer(State& state, bool sort_keys, std::optional<std::string> indent, bool compact_host_writer)
        : state_(state), sort_keys_(sort_keys), indent_(std::move(indent)), compact_host_writer_(compact_host_writer) {
        out_.reserve(256);
    }

    // Every level of nesting passes through value() and sequence() or
    // mapping(): the rest stays out of line to keep those frames small.
    void value(PyObject* o) {
        if (scalar(o)) return;
        if (PyList_Check(o) || PyTuple_Check(o)) {
            RecursionGuard guard(" while encoding a JSON object");
            sequence(o);
        } else if (PyDict_Check(o)) {
            RecursionGuard guard(" while encoding a JSON object");
            mapping(o);
        } else if (PyBytes_Check(o)) {
            bytes_tag(o);
        } else if (!datetime_tag(o)) {
            hooked(o);
        }
    }

    std::string& text() { return out_; }

private:
    [[gnu::noinline]] bool scalar(PyObject* o) { return ks::json::append_scalar(out_, o); }

    class Marker {
    public:
        Marker(std::vector<PyObject*>& markers, PyObject* o) : markers_(markers) {
            if (std::find(markers.begin(), markers.end(), o) != markers.end()) {
                ks::py::throw_host_error(PyExc_ValueError, "Circular reference detected");
            }
            markers.push_back(o);
        }
        ~Marker() { markers_.pop_back(); }
        Marker(const Marker&) = delete;
        Marker& operator=(const Marker&) = delete;

    private:
        std::vector<PyObject*>& markers_;
    };

    [[gnu::noinline]] void newline(int level) {
        out_.push_back('\n');
        for (int i = 0; i < level; ++i) out_ += *indent_;
    }

    void open(char bracket) {
        out_.push_back(bracket);
        if (indent_) newline(++level_);
    }

    void separate() {
        if (indent_) {
            out_.push_back(',');
            newline(level_);
        } else {
            out_ += ", ";
        }
    }

    void close(char bracket) {
        if (indent_) newline(--level_);
        out_.push_back(bracket);
    }

    [[gnu::noinline]] void sequence(PyObject* o) {
        // The host's indented writer walks a list subclass with its own
        // iterator; its one-line writer reads the items directly.
        py::object items = py::reinterpret_borrow<py::object>(o);
        if (indent_ && !PyList_CheckExact(o) && !PyTuple_Check(o)) {
            items = steal_or_throw(PySequence_List(o));
        }
        if (PySequence_Fast_GET_SIZE(items.ptr()) == 0) {
            out_ += "[]";
            return;
        }
        Marker marker(markers_, o);
        open('[');
        // Size read on every step: a hook may change the list under us.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            if (i) separate();
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
            value(item.ptr());
        }
        close(']');
    }

    // Fills `items` (empty on entry) with the map's pairs, each held.
    [[gnu::noinline]] void snapshot(PyObject* d, std::vector<Item>& items) {
        if (PyDict_CheckExact(d)) {
            items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(d)));
            Py_ssize_t pos = 0;
            PyObject *key, *val;
            while (PyDict_Next(d, &pos, &key, &val)) {
                items.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(val));
            }
            return;
        }
        py::object list = steal_or_throw(PyMapping_Items(d));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
            PyObject* pair = PyList_GET_ITEM(list.ptr(), i);
            if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
                ks::py::throw_host_error(PyExc_ValueError, "items must return 2-tuples");
            }
            items.emplace_back(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 0)),
                               py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 1)));
        }
    }

    // Sorted as the host sorts the (key, value) pairs, so keys that cannot
    // be compared fail with the host's own TypeError.
    [[gnu::noinline]] static void sort_items(std::vector<Item>& items) {
        const bool all_text = std::all_of(items.begin(), items.end(),
                                          [](const Item& item) { return PyUnicode_CheckExact(item.first.ptr()); });
        if (all_text) {
            std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return PyUnicode_Compare(a.first.ptr(), b.first.ptr()) < 0;
            });
            return;
        }
        py::object list = steal_or_throw(PyList_New(static_cast<Py_ssize_t>(items.size())));
        for (std::size_t i = 0; i < items.size(); ++i) {
            PyObject* pair = PyTuple_Pack(2, items[i].first.ptr(), items[i].second.ptr());
            if (!pair) throw py::error_already_set();
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pair);
        }
        if (PyList_Sort(list.ptr()) < 0) throw py::error_already_set();
        for (std::size_t i = 0; i < items.size(); ++i) {
            PyObject* pair = PyList_GET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i));
            items[i] = {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 0)),
                        py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 1))};
        }
    }

    [[gnu::noinline]] void key(PyObject* k) {
        if (PyUnicode_Check(k)) {
            ks::json::append_quoted_text(out_, k);
            return;
        }
        out_.push_back('"');
        if (!ks::json::append_scalar(out_, k)) bad_key(k);
        out_.push_back('"');
    }

    [[noreturn]] void bad_key(PyObject* k) {
        // The host's one-line writer names the C type, its indented writer
        // the class's __name__; they differ for types such as datetime.date.
        constexpr std::string_view kRefusal = "keys must be str, int, float, bool or None, not ";
        if (compact_host_writer_) {
            const std::string_view type = ks::py::type_name(k);
            ks::py::throw_host_error(PyExc_TypeError, std::string(kRefusal).append(type.substr(0, 100)));
        }
        ks::py::throw_host_error(PyExc_TypeError, py::str("{}{}").format(kRefusal, ks::py::class_name(k)));
    }

    [[gnu::noinline]] void mapping(PyObject* d) {
        // One reusable pair buffer per nesting depth spares an allocation per map.
        if (depth_ == scratch_items_.size()) scratch_items_.emplace_back();
        std::vector<Item>& items = scratch_items_[depth_];
        struct Release {
            std::vector<Item>& items;
            std::size_t& depth;
            ~Release() {
                items.clear();
                --depth;
            }
        } release{items, ++depth_};
        snapshot(d, items);
        if (items.empty()) {
            out_ += "{}";
            return;
        }
        Marker marker(markers_, d);
        if (sort_keys_ && items.size() > 1) sort_items(items);
        open('{');
        bool first = true;
        for (const Item& item : items) {
            if (!first) separate();
            first = false;
            key(item.first.ptr());
            out_ += ": ";
            value(item.second.ptr());
        }
        close('}');
    }

    // The tagged values of the write hook, written straight into the text
    // with the layout of a one-member object.
    void open_tag(const char* tag) {
        open('{');
        out_ += tag;
        out_ += ": \"";
    }

    void close_tag() {
        out_.push_back('"');
        close('}');
    }

    [[gnu::noinline]] void bytes_tag(PyObject* o) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
        open_tag("\"$bytes\"");
        out_ += base64::encode({data, static_cast<std::size_t>(PyBytes_GET_SIZE(o))});
        close_tag();
    }

    [[gnu::noinline]] bool datetime_tag(PyObject* o) {
        scratch_text_.clear();
        if (!append_isoformat(state_, scratch_text_, o)) return false;
        open_tag("\"$datetime\"");
        out_ += scratch_text_;
        close_tag();
        return true;
    }

    [[gnu::noinline]] void hooked(PyObject* o) {
        Marker marker(markers_, o);
        py::object replacement = artifact_default(state_, o);
        if (!replacement) raise_not_serializable(o);
        RecursionGuard guard(" while encoding a JSON object");
        value(replacement.ptr());
    }

    State& state_;
    std::string out_;
    bool sort_keys_;
    std::optional<std::string> indent_;
    bool compact_host_writer_;
    int level_ = 0;
    std::vector<PyObject*> markers_;
    std::deque<std::vector<Item>> scratch_items_;  // deque: references survive growth
    std::size_t depth_ = 0;
    std::string scratch_text_;
};

py::str text_to_str(const std::string& text, bool ascii) {
    if (ascii) {
        PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
        if (!str) throw py::error_already_set();
        std::memcpy(PyUnicode_DATA(str), text.data(), text.size());
        return py::reinterpret_steal<py::str>(str);
    }
    return py::reinterpret_steal<py::str>(steal_or_throw(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass")).release());
}

}  // namespace

py::str write_json(State& state, PyObject* value, PyObject* indent, PyObject* sort_keys) {
    std::string out;
    if (PyUnicode_Check(value)) {
        // The host answers a bare text before it looks at any option.
        ks::json::append_quoted_text(out, value);
        return text_to_str(out, true);
    }
    const int sort = PyObject_IsTrue(sort_keys);
    if (sort < 0) throw py::error_already_set();
    std::optional<std::string> indent_text;
    bool ascii = true;
    if (indent != Py_None) {
        py::object text = py::reinterpret_borrow<py::object>(indent);
        if (!PyUnicode_Check(indent)) {
            py::object space = steal_or_throw(PyUnicode_FromString(" "));
            text = steal_or_throw(PyNumber_Multiply(space.ptr(), indent));
        }
        py::object utf8 = steal_or_throw(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
        indent_text.emplace(PyBytes_AS_STRING(utf8.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr())));
        ascii = PyUnicode_IS_ASCII(text.ptr());
    }
    Writer writer(state, sort != 0, std::move(indent_text), indent == Py_None);
    writer.value(value);
    return text_to_str(writer.text(), ascii);
}

}  // namespace ks::serialization
