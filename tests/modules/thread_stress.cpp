// Bindings for test_thread_stress.py: overloads with keywords whose parameter converts
// implicitly through a converter that runs Python code in its check, so that other threads
// run in the middle of a conversion, and a call that converts two such parameters; and slots
// of jobs (a class whose virtual Python overrides) and std::functions made from Python
// callables, which Python threads rebind and drop while C++ threads, taking the lock with
// gil_scoped_acquire, call them.
#include <corvane/python.hpp>
#include <corvane/python/stl/functional.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace py = corvane::python;

namespace stress {

// The callable given to set_check decides whether an object converts to a ticket; without
// one nothing does.
PyObject* check = nullptr;

struct ticket {
  long value;
};

// What the bound functions take: made from a ticket, implicitly.
struct pass {
  pass(ticket const& t) : value(t.value) {}  // NOLINT: the implicit conversion under test
  long value;
};

struct ticket_from_checked {
  static bool convertible(PyObject* object) {
    if (check == nullptr) return false;
    PyObject* verdict = PyObject_CallOneArg(check, object);
    int truth = verdict != nullptr ? PyObject_IsTrue(verdict) : -1;
    Py_XDECREF(verdict);
    if (truth < 0) PyErr_Clear();  // a check that raises declines
    return truth > 0;
  }
  static ticket construct(PyObject* object) { return ticket{PyLong_AsLong(object)}; }
};

// A job's result is input * key; a Python override adds one.
std::atomic<long> jobs_alive{0};

struct Job : std::enable_shared_from_this<Job> {
  explicit Job(long key) : key(key) { ++jobs_alive; }
  virtual ~Job() { --jobs_alive; }
  virtual long run(long input) const { return input * key; }
  long const key;
};

struct JobWrap : Job, py::wrapper<Job> {
  using Job::Job;
  long run(long input) const override {
    if (py::override f = get_override("run")) return f(input);
    return Job::run(input);
  }
  long default_run(long input) const { return Job::run(input); }
};

// What the threads share; read and written with the interpreter lock held. A job is kept
// either with its Python instance (a pointer made from Python) or without it (the object's own
// shared_from_this), so that the instance may die while a C++ thread still calls the object.
struct slot {
  std::shared_ptr<Job> job;
  std::function<long(long)> callback;  // returns input * callback_key + 1
  long callback_key = 0;
};
constexpr std::size_t slot_count = 8;
std::vector<slot> slots(slot_count);

struct worker_record {
  long calls = 0;
  long failures = 0;
  std::string first_failure;

  void fail(std::string what) {
    if (failures++ == 0) first_failure = std::move(what);
  }
  void expect(bool ok, char const* what, long input) {
    if (!ok) fail(std::string(what) + " gave a wrong result for " + std::to_string(input));
  }
};

// The text of the pending Python error, which it clears; with the lock held.
std::string take_python_error() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?";
  if (PyObject* str = value != nullptr ? PyObject_Str(value) : nullptr) {
    if (char const* utf8 = PyUnicode_AsUTF8(str)) text += std::string(": ") + utf8;
    Py_DECREF(str);
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

void cpp_worker(std::size_t t, std::chrono::steady_clock::time_point deadline,
                worker_record& record) {
  for (long i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    // Both go at the end of the iteration, without the lock (unless the job goes before): the
    // function's destruction and the deleter of a job's pointer take it themselves.
    std::shared_ptr<Job> job;
    std::function<long(long)> callback;
    long callback_key = 0;
    try {
      py::gil_scoped_acquire locked;
      slot const& s = slots[(t + static_cast<std::size_t>(i)) % slot_count];
      job = s.job;  // copies, with the lock held
      callback = s.callback;
      callback_key = s.callback_key;
      if (job) {
        long const result = job->run(i);  // a Python override, or the C++ default
        record.expect(result == i * job->key || result == i * job->key + 1, "a job", i);
        ++record.calls;
      }
      if (callback) {  // its own lock nests in this one
        record.expect(callback(i) == i * callback_key + 1, "a callback", i);
        ++record.calls;
      }
      if (i % 2 == 0) job.reset();  // with the lock
    } catch (py::error_already_set const&) {
      py::gil_scoped_acquire locked;
      record.fail(take_python_error());
    } catch (std::exception const& e) {
      record.fail(e.what());
    }
    if (!callback) continue;
    try {  // without the lock: the call takes it, and so does the function's destruction
      record.expect(callback(i + 1) == (i + 1) * callback_key + 1, "a callback", i + 1);
      ++record.calls;
    } catch (py::error_already_set const&) {
      record.fail("a callback called without the lock raised");
    }
  }
}

// Runs `threads` C++ threads for `seconds`, letting the lock go while it waits for them;
// (calls, failures, the first failure).
py::tuple run_cpp_workers(std::size_t threads, double seconds) {
  auto const deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  std::vector<worker_record> records(threads);
  {
    py::allow_threads unlocked;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back(cpp_worker, t, deadline, std::ref(records[t]));
    }
    for (std::thread& w : workers) w.join();
  }
  long calls = 0, failures = 0;
  std::string first;
  for (worker_record const& r : records) {
    calls += r.calls;
    if (r.failures > 0 && failures == 0) first = r.first_failure;
    failures += r.failures;
  }
  return py::make_tuple(calls, failures, first);
}

void bind_job(std::size_t k, std::shared_ptr<Job> const& job, bool with_instance) {
  slots[k % slot_count].job = with_instance || !job ? job : job->shared_from_this();
}

void bind_callback(std::size_t k, long key, std::function<long(long)> const& callback) {
  slot& s = slots[k % slot_count];
  s.callback = callback;
  s.callback_key = key;
}

}  // namespace stress

CORVANE_PYTHON_MODULE(thread_stress) {
  using py::arg;
  py::rvalue_from_python<stress::ticket, stress::ticket_from_checked>();
  py::implicitly_convertible<stress::ticket, stress::pass>();
  py::def("set_check", [](py::object check) {
    Py_XSETREF(stress::check, check.is_none() ? nullptr : Py_NewRef(check.ptr()));
  });

  // The newest overload is tried first: a str is admitted by name, anything else only through
  // the checked conversion.
  py::def(
      "admit", [](stress::pass p, long extra) { return p.value + extra; }, arg("who"),
      arg("extra") = 0L);
  py::def(
      "admit",
      [](std::string const& name, long extra) { return name + ":" + std::to_string(extra); },
      arg("who"), arg("extra") = 0L);
  py::def("pair", [](stress::pass a, stress::pass b) { return a.value * 1000 + b.value; });

  py::class_<stress::JobWrap, std::shared_ptr<stress::JobWrap>, py::noncopyable>(
      "Job", py::init<long>(arg("key")))
      .def("run", &stress::Job::run, &stress::JobWrap::default_run)
      .def_readonly("key", &stress::Job::key);
  py::def("bind_job", &stress::bind_job, arg("slot"), arg("job"), arg("with_instance"));
  py::def("bind_callback", &stress::bind_callback, arg("slot"), arg("key"), arg("callback"));
  py::def("drop", [](std::size_t k) {
    stress::slot& s = stress::slots[k % stress::slot_count];
    s.job.reset();
    s.callback = nullptr;
  });
  py::def("drop_all", [] {
    for (stress::slot& s : stress::slots) s = stress::slot();
  });
  py::def("jobs_alive", [] { return stress::jobs_alive.load(); });
  py::def("run_cpp_workers", &stress::run_cpp_workers, arg("threads"), arg("seconds"));
}
