"""Compile cost of a module written with the toolkit: a generated module of 50 functions and 10
classes (ints, doubles, strings, vectors, class arguments and results, methods, properties,
keyword arguments and defaults) compiled alone with `g++ -O2 -c` on one core, best of several
compiles (the CPU time of the compiler's processes, the wall-clock time beside it); then the
parse of the umbrella header against <Python.h> alone (header_parse.py).

    python3.11 bench/compile_cost.py [compiles] [--keep DIR] [--instructions]
                                     [--size CLASSES FUNCTIONS] [-- extra compiler flags]

CXX chooses the compiler (g++ by default). --keep writes the generated module into DIR, for a
look at it or a profile of its compile (-ftime-report, -ftime-trace with clang++).
--instructions counts the instructions of one compile under callgrind instead (the compiler's
processes together): a figure the load of the machine does not move, for comparing two versions
of the headers; it takes some minutes (--size makes a smaller module, which is quicker).
"""
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tempfile

import header_parse

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET_SECONDS = 2.0
CLASSES = 10
FUNCTIONS = 50

CLASS_TEMPLATE = """
struct Item{i} {{
  Item{i}() = default;
  Item{i}(double x, int n) : x(x), n(n) {{}}
  double scaled(double by) const {{ return x * by + {i}; }}
  void add(double dx) {{ x += dx; values.push_back(dx); }}
  int count() const {{ return n + static_cast<int>(values.size()); }}
  std::string label(std::string const& prefix) const {{ return prefix + name; }}
  std::string const& get_name() const {{ return name; }}
  void set_name(std::string const& s) {{ name = s; }}
  std::vector<double> const& get_values() const {{ return values; }}
  double x = {i}.5;
  int n = {i};
  std::string name = "item{i}";
  std::vector<double> values;
}};
"""

CLASS_BINDING = """
  py::class_<Item{i}>("Item{i}", "Item {i}.", py::init<double, int>(py::arg("x"), py::arg("n")))
      .def(py::init<>())
      .def("scaled", &Item{i}::scaled, py::arg("by") = 2.0)
      .def("add", &Item{i}::add, py::arg("dx"))
      .def("count", &Item{i}::count)
      .def("label", &Item{i}::label, py::arg("prefix"), "The label.")
      .def_readwrite("x", &Item{i}::x)
      .def_readonly("n", &Item{i}::n)
      .add_property("name", py::make_function(&Item{i}::get_name, py::return_value_policy<py::copy_const_reference>()), &Item{i}::set_name)
      .add_property("values", py::make_function(&Item{i}::get_values, py::return_value_policy<py::copy_const_reference>()));
"""

# Ten kinds of function, each used five times with its own body: (C++ definition, binding).
FUNCTION_KINDS = [
    ("int f{j}(int a, int b) {{ return a * {j} + b; }}", 'py::def("f{j}", &f{j});'),
    ("double f{j}(double a, double b) {{ return a * b + {j}.0; }}",
     'py::def("f{j}", &f{j}, py::arg("a"), py::arg("b") = 1.0);'),
    ("std::string f{j}(std::string const& s, int times) {{\n"
     "  std::string out;\n  for (int i = 0; i < times; ++i) out += s;\n  return out + \"{j}\";\n}}",
     'py::def("f{j}", &f{j}, py::arg("s"), py::arg("times"), "Repeats s.");'),
    ("std::vector<double> f{j}(std::vector<double> const& v, double by) {{\n"
     "  std::vector<double> out(v);\n  for (double& x : out) x *= by + {j};\n  return out;\n}}",
     'py::def("f{j}", &f{j});'),
    ("double f{j}(Item{k} const& item) {{ return item.scaled({j}.0); }}", 'py::def("f{j}", &f{j});'),
    ("void f{j}(Item{k}& item, double dx) {{ item.add(dx + {j}); }}",
     'py::def("f{j}", &f{j}, py::arg("item"), py::arg("dx"));'),
    ("Item{k} f{j}(double x, int n) {{ return Item{k}(x + {j}, n); }}", 'py::def("f{j}", &f{j});'),
    ("std::vector<int> f{j}(int n) {{\n"
     "  std::vector<int> out;\n  for (int i = 0; i < n; ++i) out.push_back(i * {j});\n"
     "  return out;\n}}", 'py::def("f{j}", &f{j}, py::arg("n") = 3);'),
    ("bool f{j}(std::string const& a, std::string const& b) {{ return a.size() + {j} > b.size(); }}",
     'py::def("f{j}", &f{j});'),
    ("long f{j}(std::vector<int> const& v, long start) {{\n"
     "  long total = start + {j};\n  for (int x : v) total += x;\n  return total;\n}}",
     'py::def("f{j}", &f{j}, py::arg("values"), py::arg("start") = 0L);'),
]


def module_source(name="compile_cost", classes=CLASSES, functions=FUNCTIONS):
    """The generated module: 10 classes, then 50 functions of the kinds above."""
    parts = ["#include <corvane/python.hpp>", "#include <corvane/python/stl/vector.hpp>", "",
             "#include <string>", "#include <vector>", "", "namespace py = corvane::python;", "",
             "namespace {"]
    parts += [CLASS_TEMPLATE.format(i=i) for i in range(max(classes, 1))]
    bindings = [CLASS_BINDING.format(i=i) for i in range(classes)]
    for j in range(functions):
        definition, binding = FUNCTION_KINDS[j % len(FUNCTION_KINDS)]
        parts.append(definition.format(j=j, k=j // len(FUNCTION_KINDS) % max(classes, 1)))
        bindings.append("  " + binding.format(j=j))
    parts += ["", "}  // namespace", "", f"CORVANE_PYTHON_MODULE({name}) {{", *bindings, "}", ""]
    return "\n".join(parts)


def compile_flags():
    """The flags a module gets from the build, at -O2 without debug information."""
    return ["-std=c++17", "-O2", "-DNDEBUG", "-fPIC", "-fvisibility=hidden",
            "-fvisibility-inlines-hidden", "-Wall", "-Wextra", f"-I{ROOT / 'include'}",
            "-isystem", sysconfig.get_paths()["include"]]


def best_compile(source, compiles, extra):
    """The best wall-clock and the best CPU time of the compiles, made one after the other: the
    compiler works on one core."""
    compiler = os.environ.get("CXX", "g++")
    command = [compiler, *compile_flags(), *extra, "-c", str(source), "-o",
               str(source.with_suffix(".o"))]
    times = [header_parse.compile_once(command) for _ in range(compiles)]
    return min(wall for wall, _ in times), min(cpu for _, cpu in times)


def instructions(source, extra):
    """The instructions of one compile, the compiler's processes together, under callgrind."""
    compiler = os.environ.get("CXX", "g++")
    done = subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                           "--callgrind-out-file=/dev/null", compiler, *compile_flags(), *extra,
                           "-c", str(source), "-o", str(source.with_suffix(".o"))],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"the compile failed under callgrind:\n{done.stderr}")
    return sum(int(n) for n in re.findall(r"Collected : (\d+)", done.stderr))


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    keep = None
    if "--keep" in args:
        keep = pathlib.Path(args[args.index("--keep") + 1])
        del args[args.index("--keep"):args.index("--keep") + 2]
    classes, functions = CLASSES, FUNCTIONS
    if "--size" in args:
        at = args.index("--size")
        classes, functions = int(args[at + 1]), int(args[at + 2])
        del args[at:at + 3]
    counting = "--instructions" in args
    if counting:
        args.remove("--instructions")
    compiles = int(args[0]) if args else 5
    with tempfile.TemporaryDirectory() as scratch:
        directory = keep or pathlib.Path(scratch)
        directory.mkdir(parents=True, exist_ok=True)
        source = directory / "compile_cost.cpp"
        source.write_text(module_source(classes=classes, functions=functions))
        if counting:
            count = instructions(source, extra)
            print(f"module of {functions} functions and {classes} classes, -O2 -c: "
                  f"{count / 1e9:.2f} G instructions")
            return
        wall, cpu = best_compile(source, compiles, extra)
    # The CPU time is the figure: on a machine that other work shares, it moves less than the
    # wall-clock time, which is shown beside it.
    if (classes, functions) == (CLASSES, FUNCTIONS):
        mark = "met" if cpu <= TARGET_SECONDS else "MISSED"
    else:
        mark = "(another size: no target)"
    print(f"module of {functions} functions and {classes} classes, -O2 -c, one core: "
          f"{cpu:.2f} s CPU ({wall:.2f} s wall), best of {compiles} "
          f"(target at most {TARGET_SECONDS:.1f} s)  {mark}")
    header_parse.main([])


if __name__ == "__main__":
    main()
