// Python overrides of C++ virtuals and call policies: a C++ runner calls Task objects, some
// written in C++ and some subclassed in Python, and hands out references into itself.
#include <corvane/python.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace py = corvane::python;
using py::arg;

namespace tasks {

struct Task {
  virtual ~Task() = default;
  virtual std::string name() const { return "task"; }
  virtual int run(int input) = 0;
};

// Python subclasses of Task reach C++ through this wrapper.
struct TaskWrap : Task, py::wrapper<Task> {
  std::string name() const override {
    if (py::override f = get_override("name")) return f();
    return Task::name();
  }
  std::string default_name() const { return Task::name(); }
  int run(int input) override {
    if (py::override f = get_override("run")) return f(input);
    py::detail::pure_virtual_called();
  }
};

struct Doubler : Task {
  std::string name() const override { return "doubler"; }
  int run(int input) override { return 2 * input; }
};

struct Stats {
  int runs = 0;
  int last = 0;
};

// Runs its tasks in order, each on the previous one's output.
class Pipeline {
 public:
  void add(std::shared_ptr<Task> task) { tasks_.push_back(std::move(task)); }
  int run(int input) {
    for (auto const& task : tasks_) input = task->run(input);
    ++stats_.runs;
    stats_.last = input;
    return input;
  }
  std::string names() const {
    std::string out;
    for (auto const& task : tasks_) out += (out.empty() ? "" : " -> ") + task->name();
    return out;
  }
  Stats& stats() { return stats_; }

 private:
  std::vector<std::shared_ptr<Task>> tasks_;
  Stats stats_;
};

// Long C++ work that lets other Python threads run.
int crunch(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return ms;
}

}  // namespace tasks

CORVANE_PYTHON_MODULE(tasks) {
  using namespace tasks;
  py::class_<TaskWrap, py::noncopyable>("Task", "Subclass it and define run(input).")
      .def("name", &Task::name, &TaskWrap::default_name)
      .def("run", py::pure_virtual(&Task::run), arg("input"));
  py::class_<Doubler, py::bases<Task>>("Doubler");
  py::class_<Stats>("Stats").def_readonly("runs", &Stats::runs).def_readonly("last", &Stats::last);
  py::class_<Pipeline>("Pipeline")
      .def("add", &Pipeline::add, arg("task"), "Adds a task; the pipeline keeps it.")
      .def("run", &Pipeline::run, arg("input"))
      .def("names", &Pipeline::names)
      .def("stats", &Pipeline::stats, py::return_internal_reference<>(),
           "The pipeline's own statistics, which stay valid as long as they are used.");
  py::def("crunch", &crunch, arg("ms"), py::release_gil(),
          "Sleeps in C++ without holding the interpreter lock.");
}
