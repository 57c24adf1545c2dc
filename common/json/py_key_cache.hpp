// A reader's recent keys as host strs: key_cache.hpp's slots holding a
// reference to each str they keep. One per reader pass (the slots remember
// where in the input each key was read), on one thread.
#pragma once

#include <Python.h>

#include "key_cache.hpp"

namespace ks::json {

class PyKeyCache {
public:
    PyKeyCache() = default;
    PyKeyCache(const PyKeyCache&) = delete;
    PyKeyCache& operator=(const PyKeyCache&) = delete;
    ~PyKeyCache() {
        slots_.release_all([](PyObject* str) { Py_DECREF(str); });
    }

    // A new reference to the str kept for the key that `key` probed for
    // (see probe_key()), or null (with no error set).
    PyObject* find(const KeyProbe& key) const {
        PyObject* str = slots_.find(key);
        Py_XINCREF(str);
        return str;
    }

    // Keeps `str` (borrowed) as the key that `key` probed for.
    void keep(const KeyProbe& key, PyObject* str) {
        Py_INCREF(str);
        Py_XDECREF(slots_.keep(key, str));
    }

private:
    KeySlots<PyObject*> slots_;
};

}  // namespace ks::json
