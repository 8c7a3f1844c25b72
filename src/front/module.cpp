// The Python module velmoran._velmoran. The only file that knows Python.
//
// Built against CPython's stable ABI (3.9 and later): only functions of the limited API
// are called, so one build loads into every later interpreter. The conversion itself runs
// with the interpreter lock released and never sees a Python object.
#include <Python.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "core/check.hpp"
#include "core/utf8.hpp"
#include "front/format.hpp"
#include "front/pipeline.hpp"

namespace {

using vel::front::DocFormat;

constexpr const char kVersion[] = "1.0.1";

// A sequence may report any length it likes, so never trust it for more than this much
// memory up front; the buffer grows as the items actually arrive.
constexpr std::size_t kMaxInitialReserve = std::size_t{1} << 20;

// The message of the MemoryError a conversion that runs out of memory raises.
constexpr const char kOutOfMemoryText[] = "the conversion ran out of memory";

// Interpreter ids are never negative.
constexpr std::int64_t kNoInterpreter = -1;

// Process-wide cells, each filled at most once and kept until the process ends. The
// module hands out Python objects, and Python objects belong to one interpreter, so the
// first interpreter that imports the module is the only one that may.
std::atomic<std::int64_t> g_interpreter{kNoInterpreter};
std::atomic<PyObject*> g_module{nullptr};
std::atomic<PyObject*> g_conversion_error{nullptr};
std::atomic<PyObject*> g_internal_fault{nullptr};
// PyUnicode_AsUTF8AndSize, on interpreters where it belongs to the stable ABI (3.10 and
// later; looked up when the module is made), else null.
using Utf8AndSize = const char* (*)(PyObject*, Py_ssize_t*);
std::atomic<Utf8AndSize> g_utf8_and_size{nullptr};
std::mutex g_module_guard;
std::mutex g_conversion_error_guard;
std::mutex g_internal_fault_guard;

/// Owns one reference and drops it when it goes out of scope (with the lock held).
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(PyObject* object = nullptr) {
    Py_XDECREF(object_);
    object_ = object;
  }

 private:
  PyObject* object_ = nullptr;
};

// Fills a cell once. The caller holds the interpreter lock; it lets go of it before
// waiting for the guard and the filling thread takes it back inside the guard, so no
// thread ever waits for the guard while holding the lock. create runs with the lock held
// and returns a new reference, or null with an exception set, which leaves the cell empty.
// Returns a borrowed reference (the cell keeps its own forever), or null.
PyObject* fill_once(std::atomic<PyObject*>& cell, std::mutex& guard, PyObject* (*create)()) {
  if (PyObject* value = cell.load(std::memory_order_acquire)) return value;
  PyThreadState* thread = PyEval_SaveThread();
  PyObject* value = nullptr;
  {
    const std::lock_guard<std::mutex> lock(guard);
    value = cell.load(std::memory_order_acquire);
    if (value == nullptr) {
      PyEval_RestoreThread(thread);
      value = create();
      thread = PyEval_SaveThread();
      if (value != nullptr) cell.store(value, std::memory_order_release);
    }
  }
  PyEval_RestoreThread(thread);
  return value;
}

PyObject* create_internal_fault() {
  return PyErr_NewExceptionWithDoc(
      "velmoran.InternalFault",
      "An invariant inside velmoran itself was broken, so the conversion stopped. It derives "
      "from BaseException so that handlers for ordinary errors do not swallow it.",
      PyExc_BaseException, nullptr);
}

// Raises the internal-fault exception with text, which is UTF-8 (bad bytes replaced).
void raise_internal_fault(std::string_view text) {
  PyObject* type = fill_once(g_internal_fault, g_internal_fault_guard, create_internal_fault);
  if (type == nullptr) return;  // the interpreter's own error stays set
  const Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                         "replace"));
  if (!message) return;
  PyErr_SetObject(type, message.get());
}

PyObject* create_conversion_error() {
  PyObject* type = PyErr_NewExceptionWithDoc(
      "velmoran.ConversionError",
      "A document could not be read as the format it was said to be, or could not be "
      "written as the format asked for.",
      PyExc_ValueError, nullptr);
  if (type != nullptr) return type;
  // Keep what the interpreter said as the cause of the fault.
  PyObject *cause_type, *cause, *cause_traceback;
  PyErr_Fetch(&cause_type, &cause, &cause_traceback);
  PyErr_NormalizeException(&cause_type, &cause, &cause_traceback);
  raise_internal_fault("Failed to initialize new exception type.");
  PyObject *fault_type, *fault, *fault_traceback;
  PyErr_Fetch(&fault_type, &fault, &fault_traceback);
  PyErr_NormalizeException(&fault_type, &fault, &fault_traceback);
  if (fault != nullptr && cause != nullptr) {
    PyException_SetCause(fault, cause);  // steals cause
    cause = nullptr;
  }
  PyErr_Restore(fault_type, fault, fault_traceback);
  Py_XDECREF(cause_type);
  Py_XDECREF(cause);
  Py_XDECREF(cause_traceback);
  return nullptr;
}

PyObject* conversion_error_type() {
  return fill_once(g_conversion_error, g_conversion_error_guard, create_conversion_error);
}

void raise_conversion_error(std::string_view text) {
  PyObject* type = conversion_error_type();
  if (type == nullptr) return;
  const Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                         "replace"));
  if (!message) return;
  PyErr_SetObject(type, message.get());
}

// Turns a C++ exception that reached the module boundary into a Python one. Call it from
// a catch block, with the lock held.
void raise_from_cxx_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_fault(e.what());
  } catch (...) {
    raise_internal_fault("internal fault of unknown kind");
  }
}

// ---- the three list functions ----

enum class ListRule { All, Readable, Writable };

PyObject* format_list(ListRule rule) {
  try {
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    for (const std::string_view name : vel::front::kRegistryNames) {
      const std::uint8_t id = vel::front::parse_format_name(name);
      if (id == vel::front::kNoFormat) continue;
      if (rule == ListRule::Readable && vel::front::is_output_only(static_cast<DocFormat>(id))) {
        continue;
      }
      const Ref text(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
      if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
    }
    return list.release();
  } catch (...) {
    raise_from_cxx_exception();
    return nullptr;
  }
}

PyObject* formats(PyObject*, PyObject*) { return format_list(ListRule::All); }
PyObject* read_formats(PyObject*, PyObject*) { return format_list(ListRule::Readable); }
PyObject* write_formats(PyObject*, PyObject*) { return format_list(ListRule::Writable); }

// ---- convert ----

constexpr const char* kParameters[3] = {"data", "from_format", "to_format"};

// Binds the arguments as the interpreter does for a plain function of three parameters,
// with its messages. Fills `bound` with borrowed references; false with TypeError set.
bool bind_arguments(PyObject* args, PyObject* kwargs, PyObject* bound[3]) {
  const Py_ssize_t given = PyTuple_Size(args);
  if (given < 0) return false;
  if (given > 3) {
    PyErr_Format(PyExc_TypeError, "convert() takes 3 positional arguments but %zd were given",
                 given);
    return false;
  }
  for (Py_ssize_t i = 0; i < given; ++i) bound[i] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      int index = -1;
      if (PyUnicode_Check(key)) {
        for (int i = 0; i < 3; ++i) {
          if (PyUnicode_CompareWithASCIIString(key, kParameters[i]) == 0) index = i;
        }
      }
      if (index < 0) {
        PyErr_Format(PyExc_TypeError, "convert() got an unexpected keyword argument '%S'", key);
        return false;
      }
      if (bound[index] != nullptr) {
        PyErr_Format(PyExc_TypeError, "convert() got multiple values for argument '%s'",
                     kParameters[index]);
        return false;
      }
      bound[index] = value;
    }
  }
  std::string missing;
  int missing_count = 0;
  for (int i = 0; i < 3; ++i) {
    if (bound[i] == nullptr) ++missing_count;
  }
  if (missing_count == 0) return true;
  // 'a'; 'a' and 'b'; 'a', 'b', and 'c': the interpreter's own way of listing them.
  int written = 0;
  for (int i = 0; i < 3; ++i) {
    if (bound[i] != nullptr) continue;
    if (written > 0) {
      if (missing_count > 2) missing += ',';
      missing += written == missing_count - 1 ? " and " : " ";
    }
    missing += '\'';
    missing += kParameters[i];
    missing += '\'';
    ++written;
  }
  PyErr_Format(PyExc_TypeError, "convert() missing %d required positional %s: %s",
               missing_count, missing_count == 1 ? "argument" : "arguments", missing.c_str());
  return false;
}

// Returns the UTF-8 bytes of a format name, or null with TypeError or UnicodeEncodeError.
PyObject* format_name_bytes(PyObject* name, const char* parameter) {
  if (!PyUnicode_Check(name)) {
    const Ref qualname(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(name)), "__qualname__"));
    if (!qualname) return nullptr;
    PyErr_Format(PyExc_TypeError, "argument '%s': '%S' object cannot be converted to 'str'",
                 parameter, qualname.get());
    return nullptr;
  }
  return PyUnicode_AsUTF8String(name);
}

std::string_view bytes_view(PyObject* bytes) {
  return {PyBytes_AsString(bytes), static_cast<std::size_t>(PyBytes_Size(bytes))};
}

bool check_format(std::string_view name, const char* direction, DocFormat& format) {
  auto result = vel::front::check_format_arg(name, direction);
  if (result) {
    format = *result;
    return true;
  }
  const std::string& text = result.error();
  const Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                         "replace"));
  if (message) PyErr_SetObject(PyExc_ValueError, message.get());
  return false;
}

// The input bytes of one call: a bytes object's own storage, or a buffer of our own.
struct Input {
  Ref keep;           // the object whose storage `bytes` points into, if any
  std::string owned;  // the buffer that `bytes` points into otherwise
  std::string_view bytes;
  vel::front::InputOrigin origin = vel::front::InputOrigin::Bytes;
};

// Reads a sequence of integers 0 to 255 into out. False when the data is unusable; then
// an exception is set only if it must pass through unchanged.
bool read_byte_sequence(PyObject* data, std::string& out) {
  // Ordinary errors mean "not usable data" and are replaced by one message; anything that
  // is not an Exception (KeyboardInterrupt, SystemExit) is the caller's and passes through.
  const auto failed = [] {
    if (PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
    return false;
  };
  if (!PySequence_Check(data)) return false;
  const Py_ssize_t length = PySequence_Size(data);
  if (length < 0) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();  // an unknown length only means no reservation
  } else {
    out.reserve(std::min(static_cast<std::size_t>(length), kMaxInitialReserve));
  }
  const Ref iterator(PyObject_GetIter(data));
  if (!iterator) return failed();
  while (true) {
    const Ref item(PyIter_Next(iterator.get()));
    if (!item) break;
    long value;
    if (PyLong_Check(item.get())) {
      value = PyLong_AsLong(item.get());
    } else {
      const Ref index(PyNumber_Index(item.get()));
      if (!index) return failed();
      value = PyLong_AsLong(index.get());
    }
    if (value == -1 && PyErr_Occurred() != nullptr) return failed();
    if (value < 0 || value > 255) return false;
    out.push_back(static_cast<char>(value));
  }
  if (PyErr_Occurred() != nullptr) return failed();
  return true;
}

// Whether a str is ASCII only; exact str objects alone are asked, so no override can lie.
bool is_ascii_str(PyObject* data) {
  if (!PyUnicode_CheckExact(data)) return false;
  const Ref answer(PyObject_CallMethod(data, "isascii", nullptr));
  if (!answer) {
    PyErr_Clear();
    return false;
  }
  return answer.get() == Py_True;
}

bool take_input(PyObject* data, Input& input) {
  const Utf8AndSize utf8_and_size = g_utf8_and_size.load(std::memory_order_acquire);
  if (utf8_and_size != nullptr && is_ascii_str(data)) {
    // An ASCII str stores its characters as their UTF-8 bytes, and the interpreter hands
    // those out without a copy; a str cannot change, and the call's arguments keep it alive.
    // (For any other str it would make and keep a UTF-8 copy inside the object, so those are
    // encoded below.)
    Py_ssize_t size = 0;
    const char* bytes = utf8_and_size(data, &size);
    if (bytes == nullptr) return false;
    input.bytes = {bytes, static_cast<std::size_t>(size)};
    input.origin = vel::front::InputOrigin::ValidUtf8;
    return true;
  }
  if (PyUnicode_Check(data)) {
    // Encoding refuses lone surrogates, so what comes back is valid UTF-8.
    input.keep.reset(PyUnicode_AsUTF8String(data));
    if (!input.keep) return false;
    input.bytes = bytes_view(input.keep.get());
    input.origin = vel::front::InputOrigin::ValidUtf8;
    return true;
  }
  if (PyBytes_Check(data)) {
    // Bytes cannot change, and the call's arguments keep the object alive.
    input.bytes = bytes_view(data);
    return true;
  }
  if (read_byte_sequence(data, input.owned)) {
    input.bytes = input.owned;
    return true;
  }
  if (PyErr_Occurred() != nullptr) return false;
  const Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(data)), "__name__"));
  if (!name) return false;
  PyErr_Format(PyExc_ValueError,
               "data must be str, bytes, bytearray or a buffer, not %S; a DOCX document has to "
               "be bytes",
               name.get());
  return false;
}

// What the lock-free part of a call hands back.
struct Outcome {
  enum class Kind { Done, Failed, NotUtf8, OutOfMemory, Fault };
  Kind kind = Kind::Fault;
  std::string text;  // the output, or the message of a failure
};

// Runs with the interpreter lock released: no Python object may be touched here.
Outcome run_conversion(std::string_view input, vel::front::InputOrigin origin, DocFormat from,
                       DocFormat to) noexcept {
  Outcome outcome;
  try {
    auto result = vel::front::convert_core(input, from, to, origin);
    if (!result) {
      outcome.kind = Outcome::Kind::Failed;
      outcome.text = vel::front::convert_error_text(result.error());
      return outcome;
    }
    outcome.text = std::move(result).value();
    if (!vel::front::has_binary_output(to)) {
      if (const auto fault = vel::check_utf8(outcome.text)) {
        outcome.kind = Outcome::Kind::NotUtf8;
        outcome.text = vel::utf8_error_text(*fault);
        return outcome;
      }
    }
    outcome.kind = Outcome::Kind::Done;
  } catch (const std::bad_alloc&) {
    outcome.kind = Outcome::Kind::OutOfMemory;
    outcome.text = std::string();
  } catch (const std::exception& e) {
    outcome.kind = Outcome::Kind::Fault;
    try {
      outcome.text = e.what();
    } catch (...) {
      outcome.text = std::string();
    }
  } catch (...) {
    outcome.kind = Outcome::Kind::Fault;
    outcome.text = std::string();
  }
  return outcome;
}

PyObject* convert_body(PyObject* args, PyObject* kwargs) {
  PyObject* bound[3] = {nullptr, nullptr, nullptr};
  if (!bind_arguments(args, kwargs, bound)) return nullptr;
  const Ref from_name(format_name_bytes(bound[1], "from_format"));
  if (!from_name) return nullptr;
  const Ref to_name(format_name_bytes(bound[2], "to_format"));
  if (!to_name) return nullptr;
  // Both names are checked before the data is looked at.
  DocFormat from, to;
  if (!check_format(bytes_view(from_name.get()), "input", from)) return nullptr;
  if (!check_format(bytes_view(to_name.get()), "output", to)) return nullptr;
  Input input;
  if (!take_input(bound[0], input)) return nullptr;

  PyThreadState* thread = PyEval_SaveThread();
  Outcome outcome = run_conversion(input.bytes, input.origin, from, to);
  PyEval_RestoreThread(thread);

  input.keep.reset();
  input.owned = std::string();
  switch (outcome.kind) {
    case Outcome::Kind::Done:
      if (vel::front::has_binary_output(to)) {
        return PyBytes_FromStringAndSize(outcome.text.data(),
                                         static_cast<Py_ssize_t>(outcome.text.size()));
      }
      return PyUnicode_FromStringAndSize(outcome.text.data(),
                                         static_cast<Py_ssize_t>(outcome.text.size()));
    case Outcome::Kind::Failed:
    case Outcome::Kind::NotUtf8:
      raise_conversion_error(outcome.text);
      return nullptr;
    case Outcome::Kind::OutOfMemory:
      // The memory the conversion held is free again, so there is room for a message.
      PyErr_SetString(PyExc_MemoryError, kOutOfMemoryText);
      return nullptr;
    case Outcome::Kind::Fault:
      raise_internal_fault(outcome.text.empty() ? "internal fault of unknown kind"
                                                : std::string_view(outcome.text));
      return nullptr;
  }
  return nullptr;
}

PyObject* convert(PyObject*, PyObject* args, PyObject* kwargs) {
  try {
    return convert_body(args, kwargs);
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, kOutOfMemoryText);
    return nullptr;
  } catch (...) {
    raise_from_cxx_exception();
    return nullptr;
  }
}

// ---- the module ----

// Not const: the interpreter takes these by non-const pointer and keeps them for the life
// of the function objects, which is the life of the process.
PyMethodDef g_functions[] = {
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(convert)),
     METH_VARARGS | METH_KEYWORDS,
     "convert(data, from_format, to_format)\n--\n\n"
     "Convert a document from one format to another.\n\n"
     "`data` may be `str` or `bytes`; DOCX input has to be `bytes`. The\n"
     "result is `str` for a text format and `bytes` for DOCX, which is what\n"
     "a caller wants to write to a file or hand to a model."},
    {"formats", formats, METH_NOARGS,
     "formats()\n--\n\n"
     "Every format name `convert` knows, in either direction.\n\n"
     "**Not every one of these can be both read and written**, which is why\n"
     "[`read_formats`] and [`write_formats`] exist beside it: `pandoc_markdown`\n"
     "is read-only and `plain`, `latex`, `rst` and `asciidoc` are write-only.\n"
     "Saying \"every format `convert` accepts\" and meaning the union is what\n"
     "made the test that iterated this fail the moment a read-only format\n"
     "existed."},
    {"read_formats", read_formats, METH_NOARGS,
     "read_formats()\n--\n\nThe formats a document can be converted **from**."},
    {"write_formats", write_formats, METH_NOARGS,
     "write_formats()\n--\n\nThe formats a document can be converted **to**."},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "_velmoran", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Appends name to the module's __all__ (made when missing) and sets the attribute.
// Takes over value, a new reference or null.
bool add_attribute(PyObject* module, const char* name, PyObject* value) {
  const Ref owned_value(value);
  if (!owned_value) return false;
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all.reset(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  const Ref key(PyUnicode_FromString(name));
  return key && PyList_Append(all.get(), key.get()) == 0 &&
         PyObject_SetAttr(module, key.get(), owned_value.get()) == 0;
}

// Looks PyUnicode_AsUTF8AndSize up on interpreters from 3.10, whose stable ABI has it; the
// module is built for 3.9's, which has not, so it is not linked against.
void find_utf8_and_size() {
  int major = 0;
  int minor = 0;
  if (std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor) != 2) return;
  if (major < 3 || (major == 3 && minor < 10)) return;
  g_utf8_and_size.store(
      reinterpret_cast<Utf8AndSize>(dlsym(RTLD_DEFAULT, "PyUnicode_AsUTF8AndSize")),
      std::memory_order_release);
}

PyObject* create_module() {
  find_utf8_and_size();
  Ref module(PyModule_Create2(&g_module_def, 3));
  if (!module) return nullptr;
  const Ref module_name(PyModule_GetNameObject(module.get()));
  if (!module_name) return nullptr;
  for (PyMethodDef& function : g_functions) {
    PyObject* object = PyCMethod_New(&function, module.get(), module_name.get(), nullptr);
    if (!add_attribute(module.get(), function.ml_name, object)) return nullptr;
  }
  PyObject* error_type = conversion_error_type();
  if (error_type == nullptr) return nullptr;
  Py_INCREF(error_type);
  if (!add_attribute(module.get(), "ConversionError", error_type)) return nullptr;
  if (!add_attribute(module.get(), "__version__", PyUnicode_FromString(kVersion))) {
    return nullptr;
  }
  return module.release();
}

PyObject* init_module() {
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  const std::int64_t id = PyInterpreterState_GetID(interpreter);
  if (id < 0) return nullptr;
  std::int64_t recorded = kNoInterpreter;
  if (!g_interpreter.compare_exchange_strong(recorded, id) && recorded != id) {
    PyErr_SetString(PyExc_ImportError,
                    "velmoran._velmoran can only be imported into one interpreter per process");
    return nullptr;
  }
  // A re-import (after the module left sys.modules) gets the very same module object.
  PyObject* module = fill_once(g_module, g_module_guard, create_module);
  if (module == nullptr) return nullptr;
  Py_INCREF(module);
  return module;
}

}  // namespace

PyMODINIT_FUNC PyInit__velmoran(void) {
  try {
    return init_module();
  } catch (...) {
    raise_from_cxx_exception();
    return nullptr;
  }
}
