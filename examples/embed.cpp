// A C++ program that embeds the interpreter: it defines a module of its own (an inventory of
// C++ objects), starts Python, runs a script that imports the module and calls back into C++,
// evaluates expressions in the script's namespace, reads Python values back into C++, imports a
// standard module, reports a Python error, and finalises cleanly.
#include <corvane/python.hpp>
#include <corvane/python/stl_iterator.hpp>

#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = corvane::python;
using py::arg;

namespace {

struct Item {
  std::string name;
  int count;
};

class Inventory {
 public:
  void add(std::string const& name, int count) {
    if (count <= 0) throw std::invalid_argument("a count must be positive");
    for (Item& item : items_) {
      if (item.name == name) {
        item.count += count;
        return;
      }
    }
    items_.push_back({name, count});
  }
  int total() const {
    int sum = 0;
    for (Item const& item : items_) sum += item.count;
    return sum;
  }
  std::vector<Item>::iterator begin() { return items_.begin(); }
  std::vector<Item>::iterator end() { return items_.end(); }

 private:
  std::vector<Item> items_;
};

// The program's own state, which the script changes through the module.
Inventory warehouse;

// The counts of a Python mapping of names to counts, read in C++.
std::map<std::string, int> counts_of(py::dict const& order) {
  std::map<std::string, int> counts;
  for (py::object name : py::stl_input_iterator<py::object>(order)) {
    counts[py::extract<std::string>(name)] = py::extract<int>(order[name]);
  }
  return counts;
}

}  // namespace

// Defined in the program and importable by its Python code as `inventory`.
CORVANE_PYTHON_EMBEDDED_MODULE(inventory) {
  py::class_<Item>("Item", py::no_init)
      .def_readonly("name", &Item::name)
      .def_readonly("count", &Item::count);
  py::class_<Inventory, py::noncopyable>("Inventory")
      .def("add", &Inventory::add, arg("name"), arg("count") = 1)
      .def("total", &Inventory::total)
      .def("__iter__",
           py::range<py::return_internal_reference<>>(&Inventory::begin, &Inventory::end));
  // The program's inventory itself, not a copy: it outlives every Python reference to it.
  py::def(
      "warehouse", []() -> Inventory& { return warehouse; },
      py::return_value_policy<py::reference_existing_object>());
  py::def("fill", [](py::dict order) {
    for (auto const& [name, count] : counts_of(order)) warehouse.add(name, count);
    return warehouse.total();
  });
}

namespace {

char const* const script = R"(
import inventory

warehouse = inventory.warehouse()
warehouse.add("bolts", 40)
warehouse.add("nuts", count=25)
filled = inventory.fill({"washers": 10, "bolts": 2})
names = sorted(item.name for item in warehouse)
)";

int run() {
  py::dict ns;
  py::exec(script, ns);
  std::cout << "after the script, the warehouse holds " << warehouse.total() << " items ("
            << py::extract<int>(ns["filled"])() << " when fill() returned)\n";
  std::cout << "names seen by Python: " << py::str(ns["names"]) << "\n";

  py::object bolts = py::eval("next(i.count for i in warehouse if i.name == 'bolts')", ns);
  std::cout << "bolts, evaluated in the script's namespace: " << bolts << "\n";

  py::list sizes;
  for (int size : {3, 1, 2}) sizes.append(size);
  sizes.sort();
  py::object json = py::import("json");
  std::cout << "a py::list built in C++, as JSON: " << json.attr("dumps")(sizes) << "\n";

  // A C++ exception raised inside a call from Python comes back to C++ as a Python error.
  try {
    py::exec("warehouse.add('gears', 0)", ns);
  } catch (py::error_already_set const&) {
    std::cout << "the script's call failed, as it should: ";
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::cout << reinterpret_cast<PyTypeObject*>(type)->tp_name << ": "
              << py::object(py::detail::borrowed_ref(value)) << "\n";
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }
  return warehouse.total() == 77 ? 0 : 1;
}

}  // namespace

int main() {
  Py_InitializeEx(0);
  int status;
  try {
    status = run();  // every Python object of the program is gone when it returns
  } catch (py::error_already_set const&) {
    PyErr_Print();
    status = 1;
  }
  if (Py_FinalizeEx() < 0) status = 1;
  std::cout << (status == 0 ? "finalised cleanly\n" : "failed\n");
  return status;
}
