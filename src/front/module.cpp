// The Python module velmoran._velmoran. The only file that knows Python.
#include <Python.h>

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_velmoran", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__velmoran(void) {
  PyObject* module = PyModule_Create2(&module_def, 3);
  if (module == nullptr) return nullptr;
  PyObject* all = PyList_New(0);
  PyObject* version = PyUnicode_FromString("1.0.1");
  if (all == nullptr || version == nullptr || PyModule_AddObject(module, "__version__", version) < 0) {
    Py_XDECREF(all);
    Py_XDECREF(version);
    Py_DECREF(module);
    return nullptr;
  }
  if (PyList_Append(all, PyUnicode_FromString("__version__")) < 0 ||
      PyModule_AddObject(module, "__all__", all) < 0) {
    Py_DECREF(all);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
