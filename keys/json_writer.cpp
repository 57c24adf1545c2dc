#include "json_writer.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "host.hpp"
#include "json_text.hpp"
#include "py_json_string.hpp"

namespace ks::keys {

namespace {

namespace py = pybind11;

std::string type_name(py::handle obj) {
    return py::str(py::getattr(obj, "__class__").attr("__name__"));
}

// Holds one level of the host's recursion budget.
class RecursionGuard {
public:
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while encoding a JSON object")) throw py::error_already_set();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

class IndentedWriter {
public:
    TextParts take() {
        if (!out_.empty() || parts_.empty()) parts_.push_back(std::move(out_));
        return std::move(parts_);
    }

    void value(py::handle v, int level) {
        PyObject* o = v.ptr();
        if (PyUnicode_Check(o)) {
            text(o);
        } else if (o == Py_None) {
            out_ += "null";
        } else if (o == Py_True) {
            out_ += "true";
        } else if (o == Py_False) {
            out_ += "false";
        } else if (PyLong_Check(o)) {
            integer(o);
        } else if (PyFloat_Check(o)) {
            real(PyFloat_AS_DOUBLE(o));
        } else if (PyList_Check(o) || PyTuple_Check(o)) {
            array(v, level);
        } else if (PyDict_Check(o)) {
            object(v, level);
        } else {
            throw py::type_error("Object of type " + type_name(v) + " is not JSON serializable");
        }
    }

private:
    void text(PyObject* s) { ks::json::append_quoted_text(out_, s); }

    // int.__repr__, which json.dumps uses for int subclasses too.
    static std::string integer_text(PyObject* o) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow == 0) {
            char buf[24];
            const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
            return std::string(buf, end);
        }
        // Large values: the host's own conversion, with its digit limit.
        auto repr = py::reinterpret_steal<py::object>(PyLong_Type.tp_repr(o));
        if (!repr) throw py::error_already_set();
        return py::str(repr);
    }

    // float.__repr__, with the non-finite values spelled as JavaScript does.
    static std::string real_text(double d) {
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
        char* repr = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!repr) throw py::error_already_set();
        std::string s(repr);
        PyMem_Free(repr);
        return s;
    }

    void integer(PyObject* o) { out_ += integer_text(o); }
    void real(double d) { out_ += real_text(d); }

    // A map key as json.dumps converts it: text as is; float, bool, None and
    // int as their JSON spelling; anything else is refused.
    void key(py::handle k) {
        PyObject* o = k.ptr();
        if (PyUnicode_Check(o)) return text(o);
        std::string spelled;
        if (PyFloat_Check(o)) {
            spelled = real_text(PyFloat_AS_DOUBLE(o));
        } else if (o == Py_True) {
            spelled = "true";
        } else if (o == Py_False) {
            spelled = "false";
        } else if (o == Py_None) {
            spelled = "null";
        } else if (PyLong_Check(o)) {
            spelled = integer_text(o);
        } else {
            throw py::type_error("keys must be str, int, float, bool or None, not " + type_name(k));
        }
        ks::json::append_quoted(out_, spelled.data(), spelled.size());
    }

    bool is_open(PyObject* o) const {
        for (PyObject* p : open_) {
            if (p == o) return true;
        }
        return false;
    }

    // Marks a container as being written, for the circular-reference check.
    class Open {
    public:
        Open(IndentedWriter& w, PyObject* o) : w_(w) {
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
        if (!truthy(v)) {
            out_ += "[]";
            return;
        }
        RecursionGuard depth;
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
        RecursionGuard depth;
        Open mark(*this, v.ptr());
        out_ += '{';
        bool first = true;
        PyObject* o = v.ptr();
        if (PyDict_CheckExact(o)) {
            Py_ssize_t pos = 0;
            PyObject *k, *val;
            const Py_ssize_t size = PyDict_GET_SIZE(o);
            while (PyDict_Next(o, &pos, &k, &val)) {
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
    IndentedWriter writer;
    writer.value(value, 0);
    return writer.take();
}

}  // namespace ks::keys
