/*
 * Turns a host value into JSON text indented two spaces per level, returned as parts of about a
 * megabyte each. dump_indented drives one IndentedWriter. value writes scalars through
 * append_scalar and recurses into array and object for lists, tuples and dicts. Each non-empty
 * container takes a recursion guard and pushes its pointer onto open_ for the circular-reference
 * check. item_start begins each element and moves the buffer into parts_ once it reaches
 * kPartSize.
 */
#include "json_writer.hpp"

#include <vector>

#include "host.hpp"
#include "json_text.hpp"
#include "py_json_text.hpp"
#include "py_recursion.hpp"

namespace ks::keys {

namespace {

namespace py = pybind11;

std::string type_name(py::handle obj) {
    return py::str(py::getattr(obj, "__class__").attr("__name__"));
}

class IndentedWriter {
public:
    // The last buffer goes in when it holds text or when nothing was split off, so the result
    // always has at least one part.
    TextParts take() {
        if (!out_.empty() || parts_.empty()) parts_.push_back(std::move(out_));
        return std::move(parts_);
    }

    void value(py::handle v, int level) {
        PyObject* o = v.ptr();
        // append_scalar returns false for anything it does not write as a scalar. The checks below
        // accept subclasses of list, tuple and dict as well.
        if (ks::json::append_scalar(out_, o)) return;
        if (PyList_Check(o) || PyTuple_Check(o)) {
            array(v, level);
        } else if (PyDict_Check(o)) {
            object(v, level);
        } else {
            throw py::type_error("Object of type " + type_name(v) + " is not JSON serializable");
        }
    }

private:
    // A map key as json.dumps converts it: text as is; float, bool, None and
    // int as their JSON spelling; anything else is refused.
    void key(py::handle k) {
        PyObject* o = k.ptr();
        if (PyUnicode_Check(o)) {
            ks::json::append_quoted_text(out_, o);
            return;
        }
        out_ += '"';
        if (!ks::json::append_scalar(out_, o)) {
            throw py::type_error("keys must be str, int, float, bool or None, not " + type_name(k));
        }
        out_ += '"';
    }

    bool is_open(PyObject* o) const {
        // A linear scan. Its length is the current nesting depth, which the recursion guard
        // bounds.
        for (PyObject* p : open_) {
            if (p == o) return true;
        }
        return false;
    }

    // Marks a container as being written, for the circular-reference check.
    class Open {
    public:
        Open(IndentedWriter& w, PyObject* o) : w_(w) {
            // The throw happens before the push. A constructor that throws runs no destructor, so
            // open_ stays balanced.
            if (w.is_open(o)) throw py::value_error("Circular reference detected");
            w.open_.push_back(o);
        }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
        ~Open() { w_.open_.pop_back(); }

    private:
        IndentedWriter& w_;
    };

    void item_start(bool& first, int level) {
        // Splits only where an element starts, so a part can pass kPartSize by one element's text.
        // The reserve of 1310720 bytes, 1.25 × 1048576, leaves room for that.
        if (out_.size() >= kPartSize) {
            parts_.push_back(std::move(out_));
            out_ = TextBuffer();
            out_.reserve(kPartSize + kPartSize / 4);
        }
        if (!first) out_ += ',';
        first = false;
        json::append_line_break(out_, level);
    }

    void array(py::handle v, int level) {
        // Empty containers are written without a guard or circular mark. For a subclass, truthy
        // may run its own __len__ or __bool__, which can raise.
        if (!truthy(v)) {
            out_ += "[]";
            return;
        }
        // The guard is taken before the mark, so the mark is popped first when the scope ends.
        ks::py::RecursionGuard depth(" while encoding a JSON object");
        Open mark(*this, v.ptr());
        out_ += '[';
        bool first = true;
        PyObject* o = v.ptr();
        if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
            // The size is read again on every turn: a nested subclass's own
            // code may change the list while it is written.
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i) {
                auto item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(o, i));
                item_start(first, level + 1);
                value(item, level + 1);
            }
        } else {
            // A subclass is read through its own iteration rather than its storage.
            for (py::handle item : v) {
                item_start(first, level + 1);
                value(item, level + 1);
            }
        }
        json::append_line_break(out_, level);
        out_ += ']';
    }

    void member(bool& first, int level, py::handle k, py::handle v) {
        item_start(first, level);
        key(k);
        out_ += ": ";
        value(v, level);
    }

    void object(py::handle v, int level) {
        if (!truthy(v)) {
            out_ += "{}";
            return;
        }
        ks::py::RecursionGuard depth(" while encoding a JSON object");
        Open mark(*this, v.ptr());
        out_ += '{';
        bool first = true;
        PyObject* o = v.ptr();
        if (PyDict_CheckExact(o)) {
            Py_ssize_t pos = 0;
            PyObject *k, *val;
            // The size is checked after each member because writing a value can run host code that
            // changes this dict. The error then matches the host's own dict iteration.
            const Py_ssize_t size = PyDict_GET_SIZE(o);
            while (PyDict_Next(o, &pos, &k, &val)) {
                // Borrowed pointers become owned references, so k and val stay alive if the dict
                // drops them while nested values are written.
                auto key_ref = py::reinterpret_borrow<py::object>(k);
                auto value_ref = py::reinterpret_borrow<py::object>(val);
                member(first, level + 1, key_ref, value_ref);
                if (PyDict_GET_SIZE(o) != size) {
                    PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
                    throw py::error_already_set();
                }
            }
        } else {
            for (py::handle pair : v.attr("items")()) {
                // Each item of a subclass's items() is turned into a tuple. Anything but a pair,
                // for example a 3-tuple, raises ValueError.
                auto kv = py::reinterpret_steal<py::tuple>(PySequence_Tuple(pair.ptr()));
                if (!kv) throw py::error_already_set();
                if (kv.size() != 2) throw py::value_error("dictionary items must be pairs");
                member(first, level + 1, kv[0], kv[1]);
            }
        }
        json::append_line_break(out_, level);
        out_ += '}';
    }

    static constexpr std::size_t kPartSize = 1 << 20;

    TextParts parts_;
    TextBuffer out_;
    std::vector<PyObject*> open_;
};

}  // namespace

TextParts dump_indented(py::handle value) {
    // A fresh writer per call, starting at level 0, so no open marks or parts carry over.
    IndentedWriter writer;
    writer.value(value, 0);
    return writer.take();
}

}  // namespace ks::keys
