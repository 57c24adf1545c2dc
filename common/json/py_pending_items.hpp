// The owned references of the containers a reader has not finished yet, on
// one stack per thread kept between documents, so that reading does not
// start each time on fresh memory. Readers nested on one thread (a hook that
// reads again) share it: each owns the part from where it began, and keeps
// indexes, never pointers, into it.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace ks::json {

class PendingItems {
public:
    PendingItems() : items_(thread_stack()), base_(items_.size()) {}
    PendingItems(const PendingItems&) = delete;
    PendingItems& operator=(const PendingItems&) = delete;
    // Releases this reader's part (null where an item failed); a huge
    // document's stack is not kept for the rest of the thread's life.
    ~PendingItems() {
        for (std::size_t k = base_; k < items_.size(); ++k) Py_XDECREF(items_[k]);
        items_.resize(base_);
        if (base_ == 0 && items_.capacity() > kKeptItems) std::vector<PyObject*>().swap(items_);
    }

    std::vector<PyObject*>& stack() { return items_; }
    std::size_t base() const { return base_; }

private:
    static constexpr std::size_t kKeptItems = 1 << 16;

    static std::vector<PyObject*>& thread_stack() {
        thread_local std::vector<PyObject*> items;
        return items;
    }

    std::vector<PyObject*>& items_;
    std::size_t base_;
};

// A new str of `count` ASCII characters, or null with the host's error set.
inline PyObject* make_ascii(const void* chars, std::size_t count) {
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(count), 127);
    if (s != nullptr) std::memcpy(PyUnicode_DATA(s), chars, count);
    return s;
}

}  // namespace ks::json
