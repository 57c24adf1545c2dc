// The walk behind py_json_writer.hpp: writes one host value as JSON text
// into an OutputBuffer, whatever sink stands behind it.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "json/output_buffer.hpp"
#include "json/py_json_writer.hpp"

namespace ks::json {

class ValueWriter {
public:
    // `indent` is the text of one level in UTF-8, or nullopt for one line.
    ValueWriter(OutputBuffer& out, const WriteOptions& options, std::optional<std::string> indent);
    ~ValueWriter();
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    // Every level of nesting passes through here and array() or object():
    // everything else stays out of line to keep those frames small.
    void value(PyObject* o);

private:
    friend class TaggedText;

    // A map member held by reference while it is written.
    struct Member {
        PyObject* key;
        PyObject* value;
    };
    class Mark;
    class MemberScratch;

    void text(PyObject* s);
    void literal(std::string_view word) { out_.append(word.data(), word.size()); }
    void integer(PyObject* o);
    [[gnu::noinline]] void big_integer(PyObject* o);
    void real(PyObject* o);
    [[gnu::noinline]] void array(PyObject* o);
    void listed_array(PyObject* o, PyObject* items);
    [[gnu::noinline]] void iterated_array(PyObject* o);
    [[gnu::noinline]] void object(PyObject* d);
    void dict_members(PyObject* d);
    void sorted_dict_members(PyObject* d);
    [[gnu::noinline]] void sort_by_key(std::vector<Member>& members);
    void item_members(PyObject* items);
    void member(bool first, PyObject* key, PyObject* value);
    void key(PyObject* k);
    [[gnu::noinline]] void hooked(PyObject* o);
    bool is_empty(PyObject* container, Py_ssize_t size);

    void open(char bracket);
    void separate();
    void close(char bracket);
    void newline();

    bool is_marked(PyObject* o) const;

    OutputBuffer& out_;
    const WriteOptions& options_;
    bool indented_;
    std::string indent_;   // one level's indent
    std::string newline_;  // "\n" and the indent of every level reached so far
    std::size_t level_ = 0;
    std::vector<PyObject*> marks_;               // the containers and hooked values we are inside of
    std::unordered_set<PyObject*> deep_marks_;   // those past the first kShallowMarks, for quick lookup
    std::deque<std::vector<Member>> scratch_;    // one buffer per nesting depth; deque: references survive growth
    std::size_t scratch_depth_ = 0;

    // The key order of the last few maps sorted, by their key objects in
    // insertion order: maps of one shape (a list of records) share their
    // key objects, and their order is worked out once. The keys are held,
    // so that no other str can take one's address while it is known.
    struct KeyOrder {
        std::vector<PyObject*> keys;
        std::vector<std::uint32_t> order;
    };
    std::array<KeyOrder, 8> key_orders_;
    std::size_t next_key_order_ = 0;
    std::vector<Member> sorted_;  // where sort_by_key() lays the members out
};

}  // namespace ks::json
