#include "py_bytes.hpp"

#include <string.h>

#include <utility>

#include "py_c_api.hpp"
#include "py_errors.hpp"

namespace ks::py {

namespace {

// binascii.Error, the error kind of the host's base64 decoders. Looked up on
// first use and kept for the life of the process, for every module that
// reads base64 (only the main interpreter loads them). The GIL guards it: no
// C++ static guard, which the import could leave held while it gives the GIL
// to another thread that then waits on the guard.
py::handle binascii_error() {
    static PyObject* kind = nullptr;
    if (kind == nullptr) {
        py::object found = py::module_::import("binascii").attr("Error");
        if (kind == nullptr) kind = found.release().ptr();
    }
    return kind;
}

}  // namespace

bool ByteView::from(py::handle obj, ByteView& out, Layout layout) {
    out.release();
    if (!PyObject_CheckBuffer(obj.ptr())) return false;
    const int flags = layout == Layout::Contiguous ? PyBUF_SIMPLE : PyBUF_FULL_RO;
    if (PyObject_GetBuffer(obj.ptr(), &out.view_, flags) != 0) {
        throw py::error_already_set();
    }
    out.held_ = true;
    if (PyBuffer_IsContiguous(&out.view_, 'C')) {
        out.data_ = static_cast<const std::uint8_t*>(out.view_.buf);
        out.size_ = static_cast<std::size_t>(out.view_.len);
    } else {
        out.copy_.resize(static_cast<std::size_t>(out.view_.len));
        if (PyBuffer_ToContiguous(out.copy_.data(), &out.view_, out.view_.len, 'C') != 0) {
            out.release();
            throw py::error_already_set();
        }
        out.data_ = out.copy_.data();
        out.size_ = out.copy_.size();
    }
    return true;
}

ByteView ByteView::require(py::handle obj, const char* what) {
    ByteView view;
    if (!from(obj, view)) {
        throw_host_error(PyExc_TypeError,
                         std::string(what) + " must be a bytes-like object, not '" + type_name(obj) + "'");
    }
    return view;
}

ByteView::ByteView(ByteView&& other) noexcept { *this = std::move(other); }

ByteView& ByteView::operator=(ByteView&& other) noexcept {
    if (this != &other) {
        release();
        view_ = other.view_;
        held_ = std::exchange(other.held_, false);
        copy_ = std::move(other.copy_);
        data_ = held_ && copy_.empty() ? static_cast<const std::uint8_t*>(view_.buf) : copy_.data();
        size_ = std::exchange(other.size_, 0);
        other.data_ = nullptr;
        other.view_ = Py_buffer{};
    }
    return *this;
}

ByteView::~ByteView() { release(); }

void ByteView::release() noexcept {
    if (held_) {
        PyBuffer_Release(&view_);
        held_ = false;
    }
    view_ = Py_buffer{};
    // A copy may hold secret bytes: wipe it before it goes back to the heap.
    if (!copy_.empty()) explicit_bzero(copy_.data(), copy_.size());
    copy_.clear();
    data_ = nullptr;
    size_ = 0;
}

std::vector<std::uint8_t> b64decode_arg(py::handle obj, base64::Alphabet alphabet) {
    try {
        if (PyUnicode_Check(obj.ptr())) {
            if (!PyUnicode_IS_ASCII(obj.ptr())) {
                throw_host_error(PyExc_ValueError, "string argument should contain only ASCII characters");
            }
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
            if (!text) throw py::error_already_set();
            return base64::decode(std::string_view(text, static_cast<std::size_t>(size)), alphabet);
        }
        ByteView view;
        if (!ByteView::from(obj, view, ByteView::Layout::AnyCopied)) {
            // The host names the class as its __name__ has it.
            throw_host_error(PyExc_TypeError,
                             std::string("argument should be a bytes-like object or ASCII string, not '") +
                                 class_name(obj).cast<std::string>() + "'");
        }
        return base64::decode(view.span(), alphabet);
    } catch (const base64::DecodeError& e) {
        // The host decoder's own error kind (a ValueError).
        throw_host_error(binascii_error(), e.what());
    }
}

py::str b64encode_arg(py::handle obj, base64::Alphabet alphabet, bool pad) {
    ByteView view;
    if (!ByteView::from(obj, view)) {
        throw_host_error(PyExc_TypeError, std::string("a bytes-like object is required, not '") + type_name(obj) + "'");
    }
    const std::string text = base64::encode(view.span(), alphabet, pad);
    return py::str(text);
}

}  // namespace ks::py
