// The library's JSON reader. Its result equals the host's json.loads of the
// same input: read natively from a str's own 1-, 2- or 4-byte storage, or
// from UTF-8 bytes without first decoding them into a str. Every finished
// object goes through an optional hook, innermost first.
//
// Malformed input is handed to the host's reader, so the error (a
// JSONDecodeError with its message and position, or the UnicodeDecodeError
// of bytes) is the host's own, showing the str read (or the text of the
// bytes) and not a copy of it; nesting beyond the host's recursion limit, or
// beyond the thread's stack, raises RecursionError as the host's reader does.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace ks::json {

// Called with each finished dict (borrowed); returns the value to put in its
// place as a new reference, or null with a host error set. A plain function
// and its context, so the call costs no more than the hook's own work.
struct ObjectHook {
    PyObject* (*call)(void* context, PyObject* dict) = nullptr;
    void* context = nullptr;
    // When set, the hook runs only on objects with a key whose text starts
    // with this ASCII character (or with an escape, which may stand for it); any
    // other object is kept as read. For hooks that look for such keys only.
    char key_start = '\0';
    // Optional, for objects of one member that the hook would run on: gets
    // the member's key and value (borrowed) before any dict is made, and
    // returns what `call` would return for that one-member dict (a new
    // reference), or null with no error set to have the dict made and given
    // to `call` after all, or null with a host error set.
    PyObject* (*one_member)(void* context, PyObject* key, PyObject* value) = nullptr;
    // Optional, for the objects at nesting depth `members_depth` (the
    // document is at depth 1, and each object or array adds one): gets
    // their members as `count` key, value pairs (borrowed, in the order of
    // the text, repeated keys included) before any dict is made, and returns
    // the value to put in the object's place (a new reference), or null with
    // no error set to have the object made and hooked as usual, or null with
    // a host error set. For readers that build their own objects from the
    // members of known records.
    PyObject* (*members)(void* context, PyObject* const* items, std::size_t count) = nullptr;
    unsigned members_depth = 0;
};

// `text` must be a str.
pybind11::object read_json_text(PyObject* text, ObjectHook hook = {});

// The bytes of a JSON document, read as json.loads reads bytes: UTF-8 with
// or without its BOM, or UTF-16/UTF-32 told by their BOM or zero bytes.
pybind11::object read_json_bytes(std::string_view data, ObjectHook hook = {});

// As read_json_bytes, for bytes that is_utf8_with_surrogates has already
// accepted (`ascii` is what it told) and that read_json_bytes would read as
// UTF-8 without a byte order mark: none, and no zero byte among the first two.
pybind11::object read_json_utf8(std::string_view data, bool ascii, ObjectHook hook = {});

}  // namespace ks::json
