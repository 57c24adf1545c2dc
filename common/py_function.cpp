#include "py_function.hpp"

#include <cxxabi.h>
#include <stddef.h>

#include <stdexcept>

#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_module_state.hpp"

namespace ks::py {

namespace py = pybind11;

namespace {

// A bad parameter list is a programming error found when the module loads, so it throws
// std::logic_error; the message reads "parameter list: <why> '<name>'".
[[noreturn]] void refuse_list(const char* why, const char* name) {
    throw std::logic_error(std::string("parameter list: ") + why + (name ? std::string(" '") + name + "'" : ""));
}

// Calls the base type's own tp_repr, so a subclass's __repr__ never shapes the signature.
std::string host_repr(PyObject* (*repr)(PyObject*), PyObject* value) {
    return py::str(steal_or_throw(repr(value)));
}

// The text of a default in the signature, as the host would read it back.
std::string default_text(const Param& param) {
    if (param.shown_as() != nullptr) return param.shown_as();
    PyObject* value = param.default_value().ptr();
    if (value == Py_None) return "None";
    // Checked before PyLong_Check because bool is an int subclass; otherwise True would print as
    // 1.
    if (PyBool_Check(value)) return value == Py_True ? "True" : "False";
    if (PyLong_Check(value)) return host_repr(PyLong_Type.tp_repr, value);
    if (PyUnicode_Check(value)) return host_repr(PyUnicode_Type.tp_repr, value);
    if (PyBytes_Check(value)) return host_repr(PyBytes_Type.tp_repr, value);
    // inf and nan have no literal the signature could be read back from, so they fall through to
    // the refusal.
    if (PyFloat_Check(value) && Py_IS_FINITE(PyFloat_AS_DOUBLE(value))) return host_repr(PyFloat_Type.tp_repr, value);
    refuse_list("a default without a literal form needs shown_as() for", param.name());
}

}  // namespace

// `leading`, when given, becomes the first positional parameter, with no default, ahead of the
// list.
Params::Params(const char* leading, std::initializer_list<Param> list) {
    // The stage only moves forward: "*" or *args leads to KeywordOnly, and **kwargs to
    // VarKeywords.
    enum class Stage { Positional, KeywordOnly, VarKeywords } stage = Stage::Positional;
    bool any_default = false;
    bool bare_star_open = false;  // a "*" not yet followed by a named parameter
    std::string text;
    // Holds every name, *args and **kwargs names included, for the duplicate check.
    std::vector<std::string> seen;
    const auto check_new = [&](const char* name) {
        for (const auto& known : seen) {
            if (known == name) refuse_list("duplicate parameter", name);
        }
        seen.emplace_back(name);
    };
    // `names` and `defaults` grow together, so index i means the same parameter in both; an empty
    // default marks a required parameter.
    const auto add_name = [&](const char* name, const py::object& fallback) {
        check_new(name);
        // Interned so that find_name's pointer comparison usually matches the host's interned
        // keyword strings.
        PyObject* interned = PyUnicode_InternFromString(name);
        if (interned == nullptr) throw py::error_already_set();
        names.push_back(py::reinterpret_steal<py::object>(interned));
        defaults.push_back(fallback);
    };
    const auto separate = [&] {
        // More than the "(" means an earlier item needs a separator.
        if (text.size() > 1) text += ", ";
    };
    text = "(";
    if (leading != nullptr) {
        add_name(leading, py::object());
        text += leading;
        positional = 1;
    }
    for (const Param& param : list) {
        if (stage == Stage::VarKeywords) refuse_list("nothing may follow", "**");
        switch (param.kind()) {
            case Param::Kind::Named: {
                const bool has_default = static_cast<bool>(param.default_value());
                if (stage == Stage::Positional) {
                    // As in a host def, a required positional parameter may not follow one with a
                    // default; keyword-only parameters may mix freely.
                    if (any_default && !has_default) refuse_list("a required parameter follows a default:", param.name());
                    any_default = any_default || has_default;
                    ++positional;
                }
                add_name(param.name(), param.default_value());
                bare_star_open = false;
                separate();
                text += param.name();
                if (has_default) text += "=" + default_text(param);
                break;
            }
            case Param::Kind::PositionalOnlyEnd:
                // "/" must come once, in the positional stage, after at least one parameter. For
                // (a, b, /, c), positional_only becomes 2.
                if (stage != Stage::Positional || positional_only != 0 || positional == 0) {
                    refuse_list("misplaced", "/");
                }
                positional_only = positional;
                separate();
                text += "/";
                break;
            case Param::Kind::KeywordOnlyStart:
                if (stage != Stage::Positional) refuse_list("misplaced", "*");
                stage = Stage::KeywordOnly;
                bare_star_open = true;
                separate();
                text += "*";
                break;
            case Param::Kind::VarArgs:
            case Param::Kind::VarKeywords: {
                // Like the host, refuses "*" followed directly by *args or **kwargs.
                if (bare_star_open) refuse_list("named parameters must follow", "*");
                const bool positional_catch_all = param.kind() == Param::Kind::VarArgs;
                if (positional_catch_all && stage != Stage::Positional) refuse_list("misplaced", param.name());
                // *args and **kwargs take no slot: they are flagged but never added to `names`.
                check_new(param.name());
                (positional_catch_all ? varargs : varkw) = true;
                // Named parameters after *args are keyword-only.
                stage = positional_catch_all ? Stage::KeywordOnly : Stage::VarKeywords;
                separate();
                text += std::string(positional_catch_all ? "*" : "**") + param.name();
                break;
            }
        }
    }
    // A trailing bare "*" is refused too.
    if (bare_star_open) refuse_list("named parameters must follow", "*");
    // kMaxNamed bounds the slot array that call_parsed keeps on the stack.
    if (names.size() > kMaxNamed) refuse_list("too many parameters", nullptr);
    // For example, leading "self" and the list a, b=0, /, *, c give "(self, a, b=0, /, *, c)",
    // with positional and positional_only both 3.
    text_signature = text + ")";
}

namespace {

// Every instance comes from make_function as a NativeFunction.
NativeFunction* as_function(PyObject* self) { return reinterpret_cast<NativeFunction*>(self); }

// --- argument errors: they name the callable and parameters, never a value

[[noreturn]] void argument_error(const NativeFunction* fn, const std::string& rest) {
    // function_label gives the qualname, or "?" when it cannot be read.
    throw_host_error(PyExc_TypeError, std::string(function_label(fn)) + "() " + rest);
}

std::string quoted(PyObject* name) { return "'" + std::string(py::str(name)) + "'"; }

[[noreturn]] void too_many_positional(const NativeFunction* fn, std::size_t given) {
    const Params& p = *fn->params;
    // Defaults never precede a required positional parameter, so the first default ends the
    // required run. Example: (a, b, c=1) given 4 gives "takes from 2 to 3 positional arguments but
    // 4 were given".
    std::size_t least = 0;
    while (least < p.positional && !p.defaults[least]) ++least;
    const auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " positional argument" : " positional arguments"); };
    std::string takes = least == p.positional ? count(p.positional)
                                              : "from " + std::to_string(least) + " to " + count(p.positional);
    argument_error(fn, "takes " + takes + " but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given");
}

// "missing 2 required positional arguments: 'a' and 'b'", as the host says it.
[[noreturn]] void missing(const NativeFunction* fn, const std::vector<std::size_t>& which, bool keyword_only) {
    std::string list;
    for (std::size_t i = 0; i < which.size(); ++i) {
        // Two names read "'a' and 'b'"; three read "'a', 'b', and 'c'".
        if (i > 0) list += which.size() == 2 ? " and " : (i + 1 == which.size() ? ", and " : ", ");
        list += quoted(fn->params->names[which[i]].ptr());
    }
    argument_error(fn, "missing " + std::to_string(which.size()) + " required " +
                           (keyword_only ? "keyword-only" : "positional") +
                           (which.size() == 1 ? " argument: " : " arguments: ") + list);
}

// The index of the named parameter called `key`, or -1.
Py_ssize_t find_name(const Params& p, PyObject* key) {
    // The identity pass catches interned keys; the equality pass catches equal strings that are
    // not interned. The comparison may run host code for str subclasses and can fail.
    const std::size_t count = p.names.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (p.names[i].ptr() == key) return static_cast<Py_ssize_t>(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int equal = PyObject_RichCompareBool(p.names[i].ptr(), key, Py_EQ);
        if (equal < 0) throw py::error_already_set();
        if (equal) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

py::object tuple_of(PyObject* const* items, std::size_t count) {
    py::object tuple = steal_or_throw(PyTuple_New(static_cast<Py_ssize_t>(count)));
    // PyTuple_SET_ITEM steals a reference and `items` is borrowed, so each item gains one.
    for (std::size_t i = 0; i < count; ++i) PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(items[i]));
    return tuple;
}

// The general case: keywords, defaults, *args and **kwargs.
PyObject* call_parsed(NativeFunction* fn, PyObject* const* args, std::size_t nargs, PyObject* kwnames) {
    const Params& p = *fn->params;
    const std::size_t named = p.names.size();
    // Null means "not bound yet"; the entries are borrowed from the caller's arguments and from
    // fn's defaults for the length of the call.
    PyObject* slots[Params::kMaxNamed] = {};
    py::object varargs, varkw;

    const std::size_t taken = nargs < p.positional ? nargs : p.positional;
    for (std::size_t i = 0; i < taken; ++i) slots[i] = args[i];
    if (nargs > p.positional) {
        if (!p.varargs) too_many_positional(fn, nargs);
        varargs = tuple_of(args + p.positional, nargs - p.positional);
    } else if (p.varargs) {
        // An empty tuple, so a function that declares *args always receives a tuple.
        varargs = steal_or_throw(PyTuple_New(0));
    }
    if (p.varkw) varkw = steal_or_throw(PyDict_New());

    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        // By the vectorcall convention, keyword values follow the positional ones in `args`, in
        // `kwnames` order.
        PyObject* value = args[nargs + static_cast<std::size_t>(k)];
        const Py_ssize_t index = find_name(p, key);
        // An index of -1 fails this test, so only named parameters that may be bound by keyword
        // get here; a filled slot means the value already came by position or by an earlier
        // keyword.
        if (index >= static_cast<Py_ssize_t>(p.positional_only)) {
            if (slots[index] != nullptr) argument_error(fn, "got multiple values for argument " + quoted(key));
            slots[index] = value;
        } else if (p.varkw) {
            if (PyDict_SetItem(varkw.ptr(), key, value) < 0) throw py::error_already_set();
        } else if (index >= 0) {
            argument_error(fn, "got some positional-only arguments passed as keyword arguments: " + quoted(key));
        } else {
            argument_error(fn, "got an unexpected keyword argument " + quoted(key));
        }
    }

    std::vector<std::size_t> absent_positional, absent_keyword;
    // Defaults fill the gaps after binding. Missing positional parameters are reported before
    // missing keyword-only ones, as the host does.
    for (std::size_t i = 0; i < named; ++i) {
        if (slots[i] != nullptr) continue;
        if (p.defaults[i]) {
            slots[i] = p.defaults[i].ptr();
        } else {
            (i < p.positional ? absent_positional : absent_keyword).push_back(i);
        }
    }
    if (!absent_positional.empty()) missing(fn, absent_positional, false);
    if (!absent_keyword.empty()) missing(fn, absent_keyword, true);
    // The slots follow the order of `names`; varargs and varkw are null when the function declares
    // none.
    return fn->call(fn, slots, varargs.ptr(), varkw.ptr());
}

PyObject* vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    NativeFunction* fn = as_function(self);
    // `module` is null once clear() has run, and the module state may be gone with it.
    if (fn->module == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the function's module has been cleared");
        return nullptr;
    }
    const Params& p = *fn->params;
    const auto nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    // The common case needs no copy: exactly the named parameters, by position.
    if ((kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0) && nargs == p.names.size() &&
        nargs == p.positional && !p.varargs && !p.varkw) {
        return fn->call(fn, args, nullptr, nullptr);
    }
    try {
        return call_parsed(fn, args, nargs, kwnames);
    } catch (abi::__forced_unwind&) {
        // The forced unwind of pthread_exit or cancellation must keep going; swallowing it
        // terminates the process.
        throw;  // see NativeCall
    } catch (...) {
        // The module state found for fn picks the module's rules; set_host_error accepts a null
        // state and then uses only the defaults.
        ErrorTable::set_host_error(function_state(fn));
        return nullptr;
    }
}

// --- the type

int traverse(PyObject* self, visitproc visit, void* arg) {
    NativeFunction* fn = as_function(self);
    // Instances of a heap type hold a reference to it, which the collector must see.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(fn->module);
    if (fn->params != nullptr) {
        for (const auto& value : fn->params->defaults) Py_VISIT(value.ptr());
    }
    return 0;
}

int clear(PyObject* self) {
    NativeFunction* fn = as_function(self);
    // state_slot points into the module's state, so it is dropped together with the module
    // reference.
    fn->state_slot = nullptr;
    Py_CLEAR(fn->module);
    if (fn->params != nullptr) {
        for (auto& value : fn->params->defaults) {
            // Moving a default into a local releases it as the local dies, while the vector keeps
            // its length, so indices into `names` stay aligned.
            py::object dropped = std::move(value);
        }
    }
    return 0;
}

void dealloc(PyObject* self) {
    NativeFunction* fn = as_function(self);
    PyTypeObject* type = Py_TYPE(self);
    // Untracked first, so the collector never traverses a half-torn-down object.
    PyObject_GC_UnTrack(self);
    clear(self);
    delete fn->params;
    Py_XDECREF(fn->name);
    Py_XDECREF(fn->qualname);
    Py_XDECREF(fn->doc);
    type->tp_free(self);
    // The type reference the instance held goes last, after its memory is freed.
    Py_DECREF(type);
}

// Binds as a function written in the host language does.
PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) {
    // Looked up on the class, it gives the function itself; looked up on an instance, it gives a
    // bound method with that instance first.
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* repr(PyObject* self) {
    // %U inserts a str object.
    return PyUnicode_FromFormat("<native function %U>", as_function(self)->qualname);
}

// The getters return new references; with no setters, the attributes are read-only.
PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }
PyObject* get_doc(PyObject* self, void*) { return Py_NewRef(as_function(self)->doc); }
PyObject* get_text_signature(PyObject* self, void*) {
    const std::string& text = as_function(self)->params->text_signature;
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Pickled by reference, as the host pickles its own functions.
PyObject* reduce(PyObject* self, PyObject*) { return Py_NewRef(as_function(self)->qualname); }

// No __module__ here: the host sets the type's own from its dotted name, and
// instances read that, so the type answers with text rather than a descriptor.
PyGetSetDef getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Tells the type where each instance keeps its vectorcall pointer; Py_TPFLAGS_HAVE_VECTORCALL
// relies on it.
PyMemberDef members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(NativeFunction, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

const char* function_label(const NativeFunction* fn) {
    // Reading the qualname can fail (a lone surrogate, for one); the error is cleared so that the
    // caller's own error is raised instead.
    const char* text = PyUnicode_AsUTF8(fn->qualname);
    if (text != nullptr) return text;
    PyErr_Clear();
    return "?";
}

// For example, "f() argument 'key' must be bytes, not str"; type_name runs no host code.
void throw_argument_type_error(const NativeFunction* fn, std::size_t slot, const char* expected, PyObject* given) {
    argument_error(fn, "argument " + quoted(fn->params->names[slot].ptr()) + " must be " + expected + ", not " +
                           type_name(given));
}

py::object make_function_type(py::handle module) {
    // PyVectorcall_Call sends ordinary tp_call calls through the instance's vectorcall pointer.
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(&clear)},
        {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
        {Py_tp_descr_get, reinterpret_cast<void*>(&descr_get)},
        {Py_tp_repr, reinterpret_cast<void*>(&repr)},
        {Py_tp_getset, getset},
        {Py_tp_members, members},
        {Py_tp_methods, methods},
        {0, nullptr},
    };
    // The type's __module__, taken from this name, is also every function's:
    // each module has a function type of its own.
    const std::string name = std::string(py::str(module.attr("__name__"))) + ".native_function";
    // GC because instances hold the module and the defaults; Py_TPFLAGS_METHOD_DESCRIPTOR lets
    // method calls pass the instance as the first argument without building a bound method;
    // DISALLOW_INSTANTIATION leaves make_function as the only maker.
    PyType_Spec spec = {
        name.c_str(),
        sizeof(NativeFunction),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
            Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        slots,
    };
    // PyType_FromModuleAndSpec associates the type with the module that defines it.
    return steal_or_throw(PyType_FromModuleAndSpec(module.ptr(), &spec, nullptr));
}

py::object make_function(ModuleStateBase& state, NativeCall call, Params params, const char* name,
                         const std::string& qualname, const char* doc) {
    py::str name_text(name);
    py::str qualname_text(qualname);
    py::object doc_text = doc != nullptr && *doc != '\0' ? py::object(py::str(doc)) : py::none();
    // The Params stay in a unique_ptr until the object exists, so a failed allocation frees them;
    // after that, dealloc deletes them.
    auto owned_params = std::make_unique<Params>(std::move(params));

    // The object stays untracked until every field is set, so traverse never reads an unset field.
    NativeFunction* fn = PyObject_GC_New(NativeFunction, state.function_type());
    if (fn == nullptr) throw py::error_already_set();
    fn->vectorcall = &vectorcall;
    fn->call = call;
    // The function holds a strong reference to the module; state_slot points at the
    // ModuleStateBase pointer in that module's state.
    fn->module = Py_NewRef(state.module().ptr());
    fn->state_slot = static_cast<ModuleStateBase**>(PyModule_GetState(fn->module));
    fn->params = owned_params.release();
    // release() hands each new reference to its field; dealloc drops them.
    fn->name = name_text.release().ptr();
    fn->qualname = qualname_text.release().ptr();
    fn->doc = doc_text.release().ptr();
    PyObject_GC_Track(fn);
    // The reference from PyObject_GC_New becomes the caller's.
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(fn));
}

}  // namespace ks::py
