#include "py_canonical_text.hpp"

#include <cstring>

#include "py_artifact.hpp"
#include "py_c_api.hpp"
#include "py_json_classes.hpp"
#include "py_publish.hpp"
#include "py_json_reader.hpp"
#include "py_json_writer.hpp"
#include "py_serializer.hpp"

namespace ks::serialization {

using ks::py::steal_or_throw;

namespace {

using namespace pybind11::literals;

// Bytes that json.loads reads exactly as it reads their text: ASCII, and no
// zero byte among the first two, by which it would take them for UTF-16 or
// UTF-32.
bool reads_as_its_text(std::span<const std::uint8_t> utf8) {
    if (utf8.size() >= 2 && (utf8[0] == 0 || utf8[1] == 0)) return false;
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        high |= word;
    }
    for (; i < utf8.size(); ++i) high |= utf8[i];
    return (high & 0x8080808080808080ull) == 0;
}

// text.encode("utf-8"), for what an override of to_json returns.
py::bytes utf8_bytes(const py::object& text) {
    if (PyUnicode_Check(text.ptr())) {
        return py::reinterpret_steal<py::bytes>(steal_or_throw(PyUnicode_AsUTF8String(text.ptr())).release());
    }
    return text.attr("encode")("utf-8");
}

py::object decode_utf8(std::span<const std::uint8_t> utf8) {
    return steal_or_throw(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(utf8.data()),
                                               static_cast<Py_ssize_t>(utf8.size()), "strict"));
}

}  // namespace

CanonicalText::CanonicalText(State& state, py::handle self, py::handle artifact, bool explicit_sort,
                             LentBuffer& buffer) {
    py::object to_json_attr = self.attr(state.s_to_json);
    py::object text;
    if (ks::py::is_bound_native(to_json_attr, state.native_to_json, self)) {
        // What the serializer's own to_json does, without a str in between
        // while the encoder is the module's own.
        py::object data = top_level(state, artifact.ptr());
        if (writes_natively(state)) {
            text_ = ks::json::write_json_into(buffer.buffer(), data.ptr(),
                                              artifact_write_options(state, Py_None, /*sort_keys=*/true));
            return;
        }
        text = host_dumps(state, data, py::none(), py::bool_(true));
    } else {
        text = explicit_sort ? to_json_attr(artifact, "indent"_a = py::none(), "sort_keys"_a = true)
                             : to_json_attr(artifact, "indent"_a = py::none());
    }
    encoded_ = utf8_bytes(text);
    text_ = {PyBytes_AS_STRING(encoded_.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded_.ptr()))};
}

py::object read_canonical_text(State& state, py::handle self, std::span<const std::uint8_t> utf8, py::handle cls) {
    if (!reads_as_its_text(utf8)) {
        // Decoded first, as before: a decoding error comes before the look-up.
        py::object text = decode_utf8(utf8);
        return self.attr(state.s_from_json)(text, cls);
    }
    py::object from_json_attr = self.attr(state.s_from_json);
    if (!ks::py::is_bound_native(from_json_attr, state.native_from_json, self) || !reads_natively(state)) {
        return from_json_attr(decode_utf8(utf8), cls);
    }
    const std::string_view data(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    return apply_from_dict(state, cls.ptr(), ks::json::read_json_bytes(data, artifact_read_hook(state)));
}

}  // namespace ks::serialization
