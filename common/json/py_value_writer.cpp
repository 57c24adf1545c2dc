/*
 * Writes one host value as JSON text into an OutputBuffer, following the host's one-line and
 * indented writers, including their order, emptiness tests and error messages. value() dispatches
 * on type: containers go through array() or object() under a RecursionGuard, and everything
 * unrecognised goes to hooked(), which tries the native tagged-text hook before the fallback. Each
 * container and hooked value is held by a Mark while it is written. Mark keeps marks_ as a stack
 * whose first 32 entries are scanned linearly and whose deeper entries are also kept in
 * deep_marks_. Sorted exact dicts whose keys are all exact strs are ordered by code point, reusing
 * the key orders of up to eight recent map shapes. Indented output is written as slices of the
 * growing newline_ string.
 */
#include "json/py_value_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "json/buffer_writes.hpp"
#include "py_c_api.hpp"
#include "py_recursion.hpp"

namespace ks::json {
namespace {

namespace py = pybind11;

// The text passed to every RecursionGuard the writer enters.
constexpr const char* kWhere = " while encoding a JSON object";
// Up to this many marks are found by a linear scan; each deeper mark also goes into a hash set.
constexpr std::size_t kShallowMarks = 32;

using ks::py::class_name;
using ks::py::steal_or_throw;
using ks::py::throw_pending;

// Raises TypeError naming the value's class, as the host does for a value neither the hook nor the
// fallback handles.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_value(PyObject* o) {
    PyErr_Format(PyExc_TypeError, "Object of type %S is not JSON serializable", class_name(o).ptr());
    throw_pending();
}

// The host's one-line writer names the C type, its indented writer the
// class's __name__; they differ for types such as datetime.date.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_key(PyObject* k, bool indented) {
    if (indented) {
        PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %S", class_name(k).ptr());
    } else {
        PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s", Py_TYPE(k)->tp_name);
    }
    throw_pending();
}

// Sets the ValueError, but throws OutOfRangeFloat instead of the generic pending-error exception,
// so this case has its own type.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_float(PyObject* o) {
    PyErr_Format(PyExc_ValueError, "Out of range float values are not JSON compliant: %R", o);
    throw OutOfRangeFloat();
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_circular() {
    PyErr_SetString(PyExc_ValueError, "Circular reference detected");
    throw_pending();
}

// Raised when a dict's size changes while its members are being written, for example through a
// hook.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_changed_dict() {
    PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
    throw_pending();
}

// Code-point order of two strs, without touching the host's comparison.
template <class A, class B>
bool units_less(const A* a, std::size_t na, const B* b, std::size_t nb) {
    // Compares unit by unit up to the shorter length, so a prefix sorts first: "ab" comes before
    // "abc".
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<std::uint32_t>(a[i]) < static_cast<std::uint32_t>(b[i]);
    }
    return na < nb;
}

template <class A>
bool units_less(const A* a, std::size_t na, PyObject* b) {
    // Dispatches on b's storage width so that both operands are read as raw code units.
    const auto nb = static_cast<std::size_t>(PyUnicode_GET_LENGTH(b));
    switch (PyUnicode_KIND(b)) {
        case PyUnicode_1BYTE_KIND: return units_less(a, na, PyUnicode_1BYTE_DATA(b), nb);
        case PyUnicode_2BYTE_KIND: return units_less(a, na, PyUnicode_2BYTE_DATA(b), nb);
        default: return units_less(a, na, PyUnicode_4BYTE_DATA(b), nb);
    }
}

bool code_points_less(PyObject* a, PyObject* b) {
    const auto na = static_cast<std::size_t>(PyUnicode_GET_LENGTH(a));
    // When both strs are one byte per character, memcmp on unsigned bytes already gives code-point
    // order.
    if (PyUnicode_KIND(a) == PyUnicode_1BYTE_KIND && PyUnicode_KIND(b) == PyUnicode_1BYTE_KIND) {
        const auto nb = static_cast<std::size_t>(PyUnicode_GET_LENGTH(b));
        const int c = std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), std::min(na, nb));
        return c != 0 ? c < 0 : na < nb;
    }
    switch (PyUnicode_KIND(a)) {
        case PyUnicode_1BYTE_KIND: return units_less(PyUnicode_1BYTE_DATA(a), na, b);
        case PyUnicode_2BYTE_KIND: return units_less(PyUnicode_2BYTE_DATA(a), na, b);
        default: return units_less(PyUnicode_4BYTE_DATA(a), na, b);
    }
}

}  // namespace

// Marks a container or hooked value as being written, for the circular test.
class ValueWriter::Mark {
public:
    // A value that is already on the stack is refused as circular. From the 33rd mark on, each new
    // mark also goes into deep_marks_.
    Mark(ValueWriter& w, PyObject* o) : w_(w) {
        if (w.is_marked(o)) refuse_circular();
        if (w.marks_.size() >= kShallowMarks) w.deep_marks_.insert(o);
        w.marks_.push_back(o);
    }
    // Only a mark pushed when 32 or more were already held went into the set. When size is 33 or
    // more, the top mark is such a mark and is erased from the set.
    ~Mark() {
        if (w_.marks_.size() > kShallowMarks) w_.deep_marks_.erase(w_.marks_.back());
        w_.marks_.pop_back();
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

private:
    ValueWriter& w_;
};

// The members of one map, each key and value held, in a buffer kept per
// nesting depth so that maps do not allocate once the writer is warm.
class ValueWriter::MemberScratch {
public:
    // scratch_depth_ indexes the deque. A deeper map appends a new buffer without moving this one,
    // so members_ stays valid.
    explicit MemberScratch(ValueWriter& w) : w_(w) {
        if (w.scratch_depth_ == w.scratch_.size()) w.scratch_.emplace_back();
        members_ = &w.scratch_[w.scratch_depth_++];
    }
    // Drops the held references and empties the buffer but keeps its capacity for the next map at
    // this depth.
    ~MemberScratch() {
        for (const Member& m : *members_) {
            Py_DECREF(m.key);
            Py_DECREF(m.value);
        }
        members_->clear();
        --w_.scratch_depth_;
    }
    MemberScratch(const MemberScratch&) = delete;
    MemberScratch& operator=(const MemberScratch&) = delete;

    void add(PyObject* key, PyObject* value) {
        members_->push_back({Py_NewRef(key), Py_NewRef(value)});
    }
    std::vector<Member>& members() { return *members_; }

private:
    ValueWriter& w_;
    std::vector<Member>* members_;
};

// newline_ starts as "\n" only for indented output; newline() extends it as deeper levels are
// reached.
ValueWriter::ValueWriter(OutputBuffer& out, const WriteOptions& options, std::optional<std::string> indent)
    : out_(out), options_(options), indented_(indent.has_value()) {
    if (indent) {
        indent_ = std::move(*indent);
        newline_ = "\n";
    }
}

// Releases the references that the key-order slots hold on their key objects.
ValueWriter::~ValueWriter() {
    for (const KeyOrder& known : key_orders_) {
        for (PyObject* key : known.keys) Py_DECREF(key);
    }
}

void ValueWriter::value(PyObject* o) {
    // The checks are not exact-type checks, so subclasses of str, int and float are written as
    // their base values. True and False are tested inside the int branch because bool is an int
    // subclass.
    if (PyUnicode_Check(o)) {
        text(o);
    } else if (PyLong_Check(o)) {
        if (o == Py_True) {
            literal("true");
        } else if (o == Py_False) {
            literal("false");
        } else {
            integer(o);
        }
    } else if (PyFloat_Check(o)) {
        real(o);
    } else if (o == Py_None) {
        literal("null");
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
        // Only containers enter a recursion guard; scalars cannot nest.
        ks::py::RecursionGuard guard(kWhere);
        array(o);
    } else if (PyDict_Check(o)) {
        ks::py::RecursionGuard guard(kWhere);
        object(o);
    } else {
        hooked(o);
    }
}

void ValueWriter::text(PyObject* s) {
    const auto count = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: append_quoted(out_, PyUnicode_1BYTE_DATA(s), count); break;
        case PyUnicode_2BYTE_KIND: append_quoted(out_, PyUnicode_2BYTE_DATA(s), count); break;
        default: append_quoted(out_, PyUnicode_4BYTE_DATA(s), count); break;
    }
}

void ValueWriter::integer(PyObject* o) {
    long long v;
    // Compact ints are read directly. Others go through the overflow-checked conversion, and
    // values beyond 64 bits take the host's digits.
    if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) {
        v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o));
    } else {
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) throw_pending();
        if (overflow != 0) return big_integer(o);
    }
    // Twenty-four characters are enough for any long long; the longest is "-9223372036854775808",
    // which has 20.
    char* cursor = out_.reserve(24);
    out_.commit(std::to_chars(cursor, cursor + 24, v).ptr);
}

// Beyond 64 bits: the host's own digits, with its limit on their number.
void ValueWriter::big_integer(PyObject* o) {
    // The call goes through PyLong_Type's repr, not the object's own, so an int subclass's
    // __repr__ does not change the digits.
    py::object digits = steal_or_throw(PyLong_Type.tp_repr(o));
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(digits.ptr(), &size);
    if (chars == nullptr) throw_pending();
    out_.append(chars, static_cast<std::size_t>(size));
}

void ValueWriter::real(PyObject* o) {
    const double v = PyFloat_AS_DOUBLE(o);
    // With allow_nan off, NaN and both infinities are refused; with it on, append_double writes
    // them.
    if (!options_.allow_nan && !std::isfinite(v)) refuse_float(o);
    append_double(out_, v);
}

bool ValueWriter::is_empty(PyObject* container, Py_ssize_t size) {
    // The indented writer asks a subclass for its truth, the one-line one
    // reads the size.
    if (!indented_ || Py_IS_TYPE(container, &PyDict_Type)) return size == 0;
    const int truth = PyObject_IsTrue(container);
    if (truth < 0) throw_pending();
    return truth == 0;
}

void ValueWriter::array(PyObject* o) {
    // Exact lists and tuples are walked in place.
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) return listed_array(o, o);
    // A subclass is walked with its own iterator: all at once by the host's
    // one-line writer, item by item by its indented one.
    if (indented_) return iterated_array(o);
    // A subclass is copied into a list by its own iteration, but the mark is placed on the
    // original object.
    const py::object items = steal_or_throw(PySequence_List(o));
    listed_array(o, items.ptr());
}

// The items of `items`, a list or tuple, written for `o`.
void ValueWriter::listed_array(PyObject* o, PyObject* items) {
    // An empty sequence is written as "[]" without a mark or any indentation.
    if (PySequence_Fast_GET_SIZE(items) == 0) return literal("[]");
    Mark mark(*this, o);
    open('[');
    // Size read on every step: a hook may change the list under us.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
        if (i != 0) separate();
        // The item is held, because a hook may remove it from the list while it is being written.
        const py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items, i));
        value(item.ptr());
    }
    close(']');
}

void ValueWriter::iterated_array(PyObject* o) {
    // This method runs only in indented mode, so is_empty always asks for the container's truth
    // and ignores the size.
    if (is_empty(o, 0)) return literal("[]");
    Mark mark(*this, o);
    const py::object it = steal_or_throw(PyObject_GetIter(o));
    // The level is raised here by hand instead of through open(), because the bracket is written
    // only together with the first item.
    ++level_;
    bool first = true;
    while (PyObject* item = PyIter_Next(it.ptr())) {
        const py::object held = py::reinterpret_steal<py::object>(item);
        if (first) {
            // The host writes the bracket together with the first item, so
            // an iterator that yields nothing leaves it out.
            out_.put('[');
            newline();
            first = false;
        } else {
            separate();
        }
        value(item);
    }
    // A null from PyIter_Next means either that the iterator ended or that it failed; only a
    // failure leaves an error set.
    if (PyErr_Occurred()) throw_pending();
    close(']');
}

void ValueWriter::object(PyObject* d) {
    // An empty map is written as "{}" without a mark.
    if (is_empty(d, PyDict_GET_SIZE(d))) return literal("{}");
    Mark mark(*this, d);
    open('{');
    // A dict subclass is read through its items(), and the host sorts the pairs when keys are
    // sorted.
    if (!PyDict_CheckExact(d)) {
        const py::object items = steal_or_throw(PyMapping_Items(d));
        if (options_.sort_keys && PyList_Sort(items.ptr()) < 0) throw_pending();
        item_members(items.ptr());
    } else if (options_.sort_keys && PyDict_GET_SIZE(d) > 1) {
        sorted_dict_members(d);
    } else {
        dict_members(d);
    }
    close('}');
}

void ValueWriter::dict_members(PyObject* d) {
    // The size is compared after each member, so a size change made during writing raises
    // RuntimeError before the next member.
    const Py_ssize_t size = PyDict_GET_SIZE(d);
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    bool first = true;
    while (PyDict_Next(d, &pos, &k, &v)) {
        // Held: a hook may take them out of the map while they are written.
        const py::object key_ref = py::reinterpret_borrow<py::object>(k);
        const py::object value_ref = py::reinterpret_borrow<py::object>(v);
        member(first, k, v);
        first = false;
        if (PyDict_GET_SIZE(d) != size) refuse_changed_dict();
    }
}

void ValueWriter::sorted_dict_members(PyObject* d) {
    // All members are held first, so the sort and the writing work on a snapshot even if a hook
    // later changes the dict.
    MemberScratch scratch(*this);
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    bool all_text = true;
    while (PyDict_Next(d, &pos, &k, &v)) {
        scratch.add(k, v);
        all_text = all_text && PyUnicode_CheckExact(k);
    }
    std::vector<Member>& members = scratch.members();
    if (!all_text) {
        // The host's sort of (key, value) pairs, for its own errors on keys
        // that cannot be compared.
        const py::object items = steal_or_throw(PyList_New(static_cast<Py_ssize_t>(members.size())));
        for (std::size_t i = 0; i < members.size(); ++i) {
            PyList_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i),
                            steal_or_throw(PyTuple_Pack(2, members[i].key, members[i].value)).release().ptr());
        }
        if (PyList_Sort(items.ptr()) < 0) throw_pending();
        return item_members(items.ptr());
    }
    sort_by_key(members);
    for (std::size_t i = 0; i < members.size(); ++i) member(i == 0, members[i].key, members[i].value);
}

// Sorts members whose keys are all exact strs by code point; no host code
// runs in here.
void ValueWriter::sort_by_key(std::vector<Member>& members) {
    // Maps with fewer than 2 or more than 64 members are sorted directly and are never cached.
    constexpr std::size_t kMostKnownKeys = 64;
    const auto by_key = [](const Member& a, const Member& b) { return code_points_less(a.key, b.key); };
    if (members.size() < 2 || members.size() > kMostKnownKeys) return std::sort(members.begin(), members.end(), by_key);
    const KeyOrder* known = nullptr;
    // A slot matches only when it has the same key objects, by identity, in the same insertion
    // order.
    for (const KeyOrder& candidate : key_orders_) {
        if (candidate.keys.size() == members.size() &&
            std::equal(candidate.keys.begin(), candidate.keys.end(), members.begin(),
                       [](PyObject* key, const Member& m) { return key == m.key; })) {
            known = &candidate;
            break;
        }
    }
    if (known == nullptr) {
        // Slots are replaced round-robin: next_key_order_ cycles through 0 to 7.
        KeyOrder& slot = key_orders_[next_key_order_];
        next_key_order_ = (next_key_order_ + 1) % key_orders_.size();
        // The keys go in last, once nothing can throw: a slot whose keys are
        // empty matches no map that is sorted here.
        for (PyObject* key : slot.keys) Py_DECREF(key);
        slot.keys.clear();
        // order becomes the sorted permutation of insertion indexes; for keys inserted as "b",
        // "a", "c", it is 1, 0, 2.
        slot.order.resize(members.size());
        for (std::uint32_t i = 0; i < slot.order.size(); ++i) slot.order[i] = i;
        std::sort(slot.order.begin(), slot.order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return by_key(members[a], members[b]); });
        slot.keys.reserve(members.size());
        for (const Member& m : members) slot.keys.push_back(Py_NewRef(m.key));
        known = &slot;
    }
    // sorted_ is a reused buffer; the members are laid out in order there and then copied back.
    sorted_.clear();
    for (const std::uint32_t i : known->order) sorted_.push_back(members[i]);
    std::copy(sorted_.begin(), sorted_.end(), members.begin());
}

// A list of (key, value) pairs, as the host's writers take a map's items().
void ValueWriter::item_members(PyObject* items) {
    // Both the size and each pair's shape are checked at every step; anything that is not a
    // 2-tuple raises ValueError.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
        const py::object pair = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items, i));
        if (!PyTuple_Check(pair.ptr()) || PyTuple_GET_SIZE(pair.ptr()) != 2) {
            PyErr_SetString(PyExc_ValueError, "items must return 2-tuples");
            throw_pending();
        }
        member(i == 0, PyTuple_GET_ITEM(pair.ptr(), 0), PyTuple_GET_ITEM(pair.ptr(), 1));
    }
}

void ValueWriter::member(bool first, PyObject* k, PyObject* v) {
    if (!first) separate();
    key(k);
    // The key separator is ": " in both one-line and indented output.
    literal(": ");
    value(v);
}

void ValueWriter::key(PyObject* k) {
    if (PyUnicode_Check(k)) return text(k);
    // A float key passes through real(), so an infinite or NaN key is refused when allow_nan is
    // off. The bool cases come before the int case because bool is an int subclass.
    if (PyFloat_Check(k)) {
        out_.put('"');
        real(k);
        out_.put('"');
    } else if (k == Py_True) {
        literal("\"true\"");
    } else if (k == Py_False) {
        literal("\"false\"");
    } else if (k == Py_None) {
        literal("\"null\"");
    } else if (PyLong_Check(k)) {
        out_.put('"');
        integer(k);
        out_.put('"');
    } else {
        refuse_key(k, indented_);
    }
}

void ValueWriter::hooked(PyObject* o) {
    // When the native hook writes the value and returns true, no mark or fallback is involved.
    if (options_.native != nullptr) {
        TaggedText tagged(*this);
        if (options_.native(options_.native_context, o, tagged)) return;
    }
    // The mark covers the fallback call and the replacement, so a fallback that returns an object
    // still being written is refused as circular.
    Mark mark(*this, o);
    if (options_.fallback == nullptr) refuse_value(o);
    const py::object replacement = steal_or_throw(options_.fallback(options_.fallback_context, o));
    ks::py::RecursionGuard guard(kWhere);
    value(replacement.ptr());
}

OutputBuffer& TaggedText::open(std::string_view key) {
    // The fallback's object would be written two levels down (its own and
    // the object's): the same depth ends in the same RecursionError. No mark:
    // the object holds nothing that could lead back to the value.
    {
        ks::py::RecursionGuard replacement_level(kWhere);
        ks::py::RecursionGuard object_level(kWhere);
    }
    // Writes an opening brace, then "key": " (with a newline after the brace when indented). The
    // caller writes the text into the returned buffer, and close() must follow.
    writer_.open('{');
    writer_.out_.put('"');
    writer_.literal(key);
    writer_.literal("\": \"");
    return writer_.out_;
}

void TaggedText::close() {
    writer_.out_.put('"');
    writer_.close('}');
}

// In indented mode, opening a container raises the level and starts a new line at that depth.
void ValueWriter::open(char bracket) {
    out_.put(bracket);
    if (indented_) {
        ++level_;
        newline();
    }
}

// Indented output ends each line with a comma and starts a new one; one-line output uses ", ".
void ValueWriter::separate() {
    if (indented_) {
        out_.put(',');
        newline();
    } else {
        literal(", ");
    }
}

void ValueWriter::close(char bracket) {
    if (indented_) {
        --level_;
        newline();
    }
    out_.put(bracket);
}

void ValueWriter::newline() {
    // newline_ holds "\n" followed by each level's indent reached so far, and a prefix of it is
    // appended; with an indent of two spaces at level 3, that prefix is 7 characters.
    const std::size_t size = 1 + level_ * indent_.size();
    while (newline_.size() < size) newline_ += indent_;
    out_.append(newline_.data(), size);
}

bool ValueWriter::is_marked(PyObject* o) const {
    // The first 32 marks are scanned linearly; any deeper mark is also in deep_marks_.
    const std::size_t shallow = std::min(marks_.size(), kShallowMarks);
    if (std::find(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(shallow), o) !=
        marks_.begin() + static_cast<std::ptrdiff_t>(shallow)) {
        return true;
    }
    return deep_marks_.count(o) != 0;
}

}  // namespace ks::json
