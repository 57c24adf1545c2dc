#include "py_json_writer.hpp"

#include <vector>

#include "json_text.hpp"
#include "py_errors.hpp"
#include "py_recursion.hpp"
#include "py_json_text.hpp"
#include "py_values.hpp"

namespace ks::keys {

namespace {

namespace py = pybind11;

// The refusals are kept out of line, so that the frames that recurse with
// the nesting stay small.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_value(PyObject* v) {
    ks::py::throw_host_error(PyExc_TypeError,
                             "Object of type " + std::string(ks::py::class_name(v)) + " is not JSON serializable");
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_key(PyObject* k) {
    ks::py::throw_host_error(PyExc_TypeError,
                             "keys must be str, int, float, bool or None, not " + std::string(ks::py::class_name(k)));
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_changed_dict() {
    ks::py::throw_host_error(PyExc_RuntimeError, "dictionary changed size during iteration");
}

constexpr const char* kWhere = " while encoding a JSON object";

class IndentedWriter {
public:
    TextParts take() {
        if (!out_.empty() || parts_.empty()) parts_.push_back(std::move(out_));
        return std::move(parts_);
    }

    void value(PyObject* o, int level) {
        if (ks::json::append_scalar(out_, o)) return;
        if (PyList_Check(o) || PyTuple_Check(o)) {
            array(o, level);
        } else if (PyDict_Check(o)) {
            object(o, level);
        } else {
            refuse_value(o);
        }
    }

private:
    // A map key as json.dumps converts it: text as is; float, bool, None and
    // int as their JSON spelling; anything else is refused.
    void key(PyObject* o) {
        if (PyUnicode_Check(o)) {
            ks::json::append_quoted_text(out_, o);
            return;
        }
        out_ += '"';
        if (!ks::json::append_scalar(out_, o)) refuse_key(o);
        out_ += '"';
    }

    bool is_open(PyObject* o) const {
        for (PyObject* p : open_) {
            if (p == o) return true;
        }
        return false;
    }

    // One level of nesting, held while a container is written: a level of
    // the host's recursion limit and of the thread's stack, and the mark
    // that finds circular references.
    class Level {
    public:
        Level(IndentedWriter& w, PyObject* o) : guard_(kWhere), w_(w) {
            if (w.is_open(o)) ks::py::throw_host_error(PyExc_ValueError, "Circular reference detected");
            w.open_.push_back(o);
        }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        ~Level() { w_.open_.pop_back(); }

    private:
        ks::py::RecursionGuard guard_;
        IndentedWriter& w_;
    };

    void item_start(bool& first, int level) {
        if (out_.size() >= kPartSize) next_part();
        if (!first) out_ += ',';
        first = false;
        json::append_line_break(out_, level);
    }

    [[gnu::noinline]] void next_part() {
        parts_.push_back(std::move(out_));
        out_ = TextBuffer();
        out_.reserve(kPartSize + kPartSize / 4);
    }

    void array(PyObject* o, int level) {
        if (!truthy(o)) {
            out_ += "[]";
            return;
        }
        Level nesting(*this, o);
        out_ += '[';
        bool first = true;
        if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
            // The size is read again on every turn: a nested subclass's own
            // code may change the list while it is written.
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i) {
                auto item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(o, i));
                item_start(first, level + 1);
                value(item.ptr(), level + 1);
            }
        } else {
            iterated_items(o, first, level + 1);
        }
        json::append_line_break(out_, level);
        out_ += ']';
    }

    // The items of a list or tuple subclass, through its own iteration.
    [[gnu::noinline]] void iterated_items(PyObject* o, bool& first, int level) {
        auto it = owned(PyObject_GetIter(o));
        while (PyObject* item = PyIter_Next(it.ptr())) {
            auto held = py::reinterpret_steal<py::object>(item);
            item_start(first, level);
            value(item, level);
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }

    void member(bool& first, int level, PyObject* k, PyObject* v) {
        item_start(first, level);
        key(k);
        out_ += ": ";
        value(v, level);
    }

    void object(PyObject* o, int level) {
        if (!truthy(o)) {
            out_ += "{}";
            return;
        }
        Level nesting(*this, o);
        out_ += '{';
        bool first = true;
        if (PyDict_CheckExact(o)) {
            Py_ssize_t pos = 0;
            PyObject *k, *val;
            const Py_ssize_t size = PyDict_GET_SIZE(o);
            while (PyDict_Next(o, &pos, &k, &val)) {
                auto key_ref = py::reinterpret_borrow<py::object>(k);
                auto value_ref = py::reinterpret_borrow<py::object>(val);
                member(first, level + 1, k, val);
                if (PyDict_GET_SIZE(o) != size) refuse_changed_dict();
            }
        } else {
            mapped_members(o, first, level + 1);
        }
        json::append_line_break(out_, level);
        out_ += '}';
    }

    // The members of a dict subclass, through its own items().
    [[gnu::noinline]] void mapped_members(PyObject* o, bool& first, int level) {
        auto it = owned(PyObject_GetIter(owned(PyObject_CallMethod(o, "items", nullptr)).ptr()));
        while (PyObject* item = PyIter_Next(it.ptr())) {
            auto pair = owned(PySequence_Tuple(py::reinterpret_steal<py::object>(item).ptr()));
            if (PyTuple_GET_SIZE(pair.ptr()) != 2) {
                ks::py::throw_host_error(PyExc_ValueError, "dictionary items must be pairs");
            }
            member(first, level, PyTuple_GET_ITEM(pair.ptr(), 0), PyTuple_GET_ITEM(pair.ptr(), 1));
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }

    // A new reference from the host, or its error.
    static py::object owned(PyObject* o) {
        if (o == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(o);
    }

    static constexpr std::size_t kPartSize = 1 << 20;

    TextParts parts_;
    TextBuffer out_;
    std::vector<PyObject*> open_;
};

}  // namespace

TextParts dump_indented(py::handle value) {
    IndentedWriter writer;
    writer.value(value.ptr(), 0);
    return writer.take();
}

}  // namespace ks::keys
