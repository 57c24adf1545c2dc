#include "json/py_json_writer.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "json/block_sink.hpp"
#include "json/fd_sink.hpp"
#include "json/py_value_writer.hpp"
#include "py_c_api.hpp"

namespace ks::json {
namespace {

namespace py = pybind11;

using ks::py::throw_pending;

// A new host object holding the text: a str of ASCII or a bytes object.
struct AsciiStr {
    static PyObject* make(std::size_t size) { return PyUnicode_New(static_cast<Py_ssize_t>(size), 127); }
    static char* data(PyObject* o) { return static_cast<char*>(PyUnicode_DATA(o)); }
};

struct Bytes {
    static PyObject* make(std::size_t size) { return PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)); }
    static char* data(PyObject* o) { return PyBytes_AS_STRING(o); }
};

// One level's indent as json.dumps makes it (a str as it is, else
// " " * indent) in UTF-8, under `errors`; nullopt for None.
struct Indent {
    std::optional<std::string> text;
    bool ascii = true;
};

Indent indent_text(PyObject* indent, const char* errors) {
    if (indent == Py_None) return {};
    py::object text = py::reinterpret_borrow<py::object>(indent);
    if (!PyUnicode_Check(indent)) {
        const py::object space = py::reinterpret_steal<py::object>(PyUnicode_FromString(" "));
        if (!space) throw_pending();
        text = py::reinterpret_steal<py::object>(PyNumber_Multiply(space.ptr(), indent));
        if (!text) throw_pending();
    }
    const py::object utf8 = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", errors));
    if (!utf8) throw_pending();
    return {std::string(PyBytes_AS_STRING(utf8.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()))),
            PyUnicode_IS_ASCII(text.ptr()) != 0};
}

void write(OutputBuffer& out, PyObject* value, const WriteOptions& options, std::optional<std::string> indent) {
    ValueWriter writer(out, options, std::move(indent));
    writer.value(value);
}

// A new reference to the finished str or bytes.
template <class Traits>
PyObject* write_new(PyObject* value, const WriteOptions& options, std::optional<std::string> indent) {
    BlockSink sink;
    OutputBuffer out(sink.window(), &BlockSink::grow, &sink);
    write(out, value, options, std::move(indent));
    const std::size_t size = sink.size(out.window());
    PyObject* result = Traits::make(size);
    if (result == nullptr) throw_pending();
    sink.move_to(Traits::data(result), out.window());
    return result;
}

// Native failures of the buffers as the host's errors.
template <class Fn>
auto translating_native_errors(Fn&& fn) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::system_error& e) {
        errno = e.code().value();
        PyErr_SetFromErrno(PyExc_OSError);
    }
    throw_pending();
}

}  // namespace

// The host answers a bare str before it looks at any option: a str never
// fails on a bad indent.

py::str write_json_str(PyObject* value, const WriteOptions& options) {
    Indent indent;
    if (!PyUnicode_Check(value)) indent = indent_text(options.indent, "surrogatepass");
    if (indent.ascii) {
        return py::reinterpret_steal<py::str>(
            translating_native_errors([&] { return write_new<AsciiStr>(value, options, std::move(indent.text)); }));
    }
    // A non-ASCII indent is the one way to text outside ASCII: rare enough
    // to go through UTF-8.
    ReusableBuffer buffer;
    const std::string_view utf8 = translating_native_errors([&] {
        OutputBuffer out(buffer.empty_window(), &ReusableBuffer::grow, &buffer);
        write(out, value, options, std::move(indent.text));
        return std::string_view(out.window().begin, static_cast<std::size_t>(out.window().cursor - out.window().begin));
    });
    PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass");
    if (text == nullptr) throw_pending();
    return py::reinterpret_steal<py::str>(text);
}

py::bytes write_json_bytes(PyObject* value, const WriteOptions& options) {
    Indent indent;
    if (!PyUnicode_Check(value)) indent = indent_text(options.indent, "strict");
    return py::reinterpret_steal<py::bytes>(
        translating_native_errors([&] { return write_new<Bytes>(value, options, std::move(indent.text)); }));
}

std::string_view write_json_into(ReusableBuffer& buffer, PyObject* value, const WriteOptions& options) {
    Indent indent;
    if (!PyUnicode_Check(value)) indent = indent_text(options.indent, "strict");
    return translating_native_errors([&] {
        OutputBuffer out(buffer.empty_window(), &ReusableBuffer::grow, &buffer);
        write(out, value, options, std::move(indent.text));
        const Window& w = out.window();
        return std::string_view(w.begin, static_cast<std::size_t>(w.cursor - w.begin));
    });
}

void write_json_fd(int fd, PyObject* value, const WriteOptions& options) {
    Indent indent;
    if (!PyUnicode_Check(value)) indent = indent_text(options.indent, "strict");
    translating_native_errors([&] {
        FdSink sink(fd);
        write(sink.out(), value, options, std::move(indent.text));
        sink.flush();
    });
}

}  // namespace ks::json
