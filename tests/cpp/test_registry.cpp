// The converter registry: creation and lookup of registrations, the order of converter lists,
// the duplicate to-Python warning and the answers of a registration's members. Every test
// registers for types of its own, since registrations last as long as the process.
#include "python_test.hpp"

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace py = corvane::python;
namespace cv = corvane::python::converter;
using corvane_test::refcount;
using corvane_test::second_identity_of;
using corvane_test::take_error;

namespace {

class Registry : public corvane_test::PythonTest {};

// Touched by the first test alone: a lookup of never_looked_up anywhere else in the process would
// give it a registration and break the null expected of it.
struct looked_up {};
struct never_looked_up {};

TEST_F(Registry, LookupCreatesWhatQueryFinds) {
  // Asked twice because the first query must not leave an entry behind: a table that inserted on a
  // miss would answer non-null the second time.
  EXPECT_EQ(cv::registry::query(py::type_id<never_looked_up>()), nullptr);
  EXPECT_EQ(cv::registry::query(py::type_id<never_looked_up>()), nullptr);

  // The checks below compare addresses, not contents, so a copy or a second entry for the same
  // type would fail them.
  cv::registration const& created = cv::registry::lookup(py::type_id<looked_up>());
  EXPECT_EQ(cv::registry::query(py::type_id<looked_up>()), &created);
  EXPECT_EQ(&cv::registry::lookup(py::type_id<looked_up>()), &created);
  EXPECT_TRUE(created.type == py::type_id<looked_up>());
  // A new registration starts with empty converter lists, no class and no to-Python function.
  EXPECT_EQ(created.lvalue_converters, nullptr);
  EXPECT_EQ(created.rvalue_converters, nullptr);
  EXPECT_EQ(created.class_object, nullptr);
  EXPECT_EQ(created.to_python_converter, nullptr);
  EXPECT_FALSE(created.for_shared_ptr);
}

}  // namespace

// Named, so that their identities compare by name across identity objects, as those of types
// shared between modules do (the names of types in an unnamed namespace are local to one).
namespace registry_identities {
struct shared_later {};
// Gives a distinct type for each N, so that a test can ask for as many types as it needs.
template <int N>
struct numbered {};
}  // namespace registry_identities

namespace {

TEST_F(Registry, EveryIdentityObjectOfATypeFindsItsOneRegistration) {
  std::type_info const& original = typeid(registry_identities::shared_later);
  // A type_info object at another address that still describes the same type.
  std::type_info const& other = second_identity_of(original);
  // Both conditions must hold or the test proves nothing: two separate objects that py::type_info
  // nevertheless treats as one type.
  ASSERT_NE(&other, &original);
  ASSERT_TRUE(py::type_info(other) == py::type_info(original));

  // Missing for both, asked twice, then made through one: the other finds it too.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cv::registry::query(py::type_info(original)), nullptr);
    EXPECT_EQ(cv::registry::query(py::type_info(other)), nullptr);
  }
  // Made through the second object on purpose. Null has just been answered for both, and if that
  // answer were remembered past this point, the next query through the original would still miss.
  cv::registration const& made = cv::registry::lookup(py::type_info(other));
  EXPECT_EQ(cv::registry::query(py::type_info(original)), &made);
  EXPECT_EQ(cv::registry::query(py::type_info(other)), &made);
  EXPECT_EQ(&cv::registry::lookup(py::type_info(original)), &made);
}

// N is deduced from the sequence argument, and the braced list expands to one typeid address per
// number: the sequence 0, 1, 2 would give the identities of numbered<0>, numbered<1> and
// numbered<2>. The pointers stay valid because type_info objects live until the program ends.
template <int... N>
std::vector<std::type_info const*> numbered_identities(std::integer_sequence<int, N...>) {
  return {&typeid(registry_identities::numbered<N>)...};
}

TEST_F(Registry, ManyTypesKeepTheirRegistrations) {
  // Enough identity objects that the answers remembered for them outgrow any first capacity.
  std::vector<std::type_info const*> const types =
      numbered_identities(std::make_integer_sequence<int, 150>());
  // Keeps the addresses as lookup returned them, so that the second loop can tell whether later
  // insertions moved or replaced an earlier registration.
  std::vector<cv::registration const*> made;
  for (std::type_info const* t : types) {
    // The miss comes before the lookup, so a null answer has been given for each identity object
    // just before its registration is made.
    EXPECT_EQ(cv::registry::query(py::type_info(*t)), nullptr);
    made.push_back(&cv::registry::lookup(py::type_info(*t)));
  }
  // A separate pass, run once all 150 registrations exist; checking inside the first loop would
  // not show what later growth does to earlier entries.
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_TRUE(made[i]->type == py::type_info(*types[i]));
    EXPECT_EQ(cv::registry::query(py::type_info(*types[i])), made[i]);
    // The second identity object is first used here, after the registration was made through the
    // first one.
    EXPECT_EQ(cv::registry::query(py::type_info(second_identity_of(*types[i]))), made[i]);
  }
}

// Each of the two must be met first by a different function, plain_first by lookup and
// shared_first by lookup_shared_ptr. Using either earlier would decide its flag before the test
// does.
struct plain_first {};
struct shared_first {};

// Whichever call creates the entry fixes for_shared_ptr; the other function then finds the entry
// and leaves the flag as it is, in both directions.
TEST_F(Registry, SharedPointerFlagIsThatOfTheCreator) {
  cv::registry::lookup(py::type_id<plain_first>());
  EXPECT_FALSE(cv::registry::lookup_shared_ptr(py::type_id<plain_first>()).for_shared_ptr);
  EXPECT_TRUE(cv::registry::lookup_shared_ptr(py::type_id<shared_first>()).for_shared_ptr);
  EXPECT_TRUE(cv::registry::lookup(py::type_id<shared_first>()).for_shared_ptr);
}

struct cached {};

TEST_F(Registry, RegisteredIsTheRegistrationOfTheBareType) {
  cv::registration const& r = cv::registry::lookup(py::type_id<cached>());
  // Equal addresses show that references and cv-qualifiers are dropped before the type is looked
  // up, so that cached const& and cached volatile share the registration of cached.
  EXPECT_EQ(&cv::registered<cached>::converters, &r);
  EXPECT_EQ(&cv::registered<cached const&>::converters, &r);
  EXPECT_EQ(&cv::registered<cached volatile>::converters, &r);
  // A shared_ptr gets a registration of its own, flagged, and filed under the pointer type rather
  // than under the type it points to.
  EXPECT_TRUE(cv::registered<std::shared_ptr<cached>>::converters.for_shared_ptr);
  EXPECT_TRUE(cv::registered<std::shared_ptr<cached>>::converters.type ==
              py::type_id<std::shared_ptr<cached>>());
}

// Checks that note their turn and decline, so that stage 1 tries each of them.
std::vector<char> tried;
// The letter is a template argument because a check is a plain function pointer that receives
// nothing but the object; each letter makes a function of its own.
template <char Name>
void* note_and_decline(PyObject*) {
  tried.push_back(Name);
  // Null means that the check declines, so stage 1 moves on to the next link. A non-null result
  // would end the walk and hide the links behind it.
  return nullptr;
}

struct ordered {};

// The order builds up as a, ba, bac, bacd, ebacd: insert puts a link at the head and push_back
// puts it after the last one. Stage 1 walks from the head, so the recorded letters spell the list.
TEST_F(Registry, InsertGoesInFrontAndPushBackBehind) {
  cv::registry::insert(note_and_decline<'a'>, nullptr, py::type_id<ordered>());
  cv::registry::insert(note_and_decline<'b'>, nullptr, py::type_id<ordered>());
  cv::registry::push_back(note_and_decline<'c'>, nullptr, py::type_id<ordered>());
  cv::registry::push_back(note_and_decline<'d'>, nullptr, py::type_id<ordered>());
  cv::registry::insert(note_and_decline<'e'>, nullptr, py::type_id<ordered>());

  // The record is global, so it is emptied right before the one walk that is judged.
  tried.clear();
  // The result is dropped, and None serves as well as any other object, since the checks ignore
  // their argument.
  cv::rvalue_from_python_stage1(Py_None, cv::registered<ordered>::converters);
  EXPECT_EQ(std::string(tried.begin(), tried.end()), "ebacd");
}

struct twin {};
twin the_twin;
// Accepts True alone, by identity, and answers with the address of a global, so that the tests can
// compare the exact pointer that comes back.
void* extract_twin(PyObject* source) { return source == Py_True ? &the_twin : nullptr; }
// Declines every object. Here it marks a place in the rvalue list, and the
// expected_from_python_type cases below reuse it as filler.
void* check_twin(PyObject*) { return nullptr; }
PyTypeObject const* bool_type() { return &PyBool_Type; }

TEST_F(Registry, LvalueInsertAlsoHeadsTheRvalueList) {
  // Put in first so that the rvalue list is not empty when the lvalue converter arrives; only then
  // can the test see that the newcomer goes to the head.
  cv::registry::insert(check_twin, nullptr, py::type_id<twin>());
  // The argument types pick the overload: an extract function followed by the type registers an
  // lvalue converter, while a check, a construct function and then the type, as in the line above,
  // registers an rvalue converter.
  cv::registry::insert(extract_twin, py::type_id<twin>(), bool_type);

  cv::registration const& r = cv::registered<twin>::converters;
  ASSERT_NE(r.lvalue_converters, nullptr);
  EXPECT_EQ(r.lvalue_converters->extract, &extract_twin);
  EXPECT_EQ(r.lvalue_converters->next, nullptr);
  ASSERT_NE(r.rvalue_converters, nullptr);
  EXPECT_EQ(r.rvalue_converters->check, &extract_twin);
  // With no construct function, nothing is built in stage 2; the pointer found by extract is
  // itself the result.
  EXPECT_EQ(r.rvalue_converters->construct, nullptr);
  EXPECT_EQ(r.rvalue_converters->expected_type, &bool_type);
  ASSERT_NE(r.rvalue_converters->next, nullptr);
  EXPECT_EQ(r.rvalue_converters->next->check, &check_twin);

  // The extracted address is the value: stage 2 returns it unchanged.
  EXPECT_EQ(cv::get_lvalue_from_python(Py_True, r), &the_twin);
  // The head link, extract_twin, accepts True, so its address becomes data.accepted and its null
  // construct is carried along.
  cv::rvalue_from_python_stage1_data data = cv::rvalue_from_python_stage1(Py_True, r);
  EXPECT_EQ(data.accepted, &the_twin);
  EXPECT_EQ(data.construct, nullptr);
  EXPECT_EQ(cv::rvalue_from_python_stage2(Py_True, data, r), &the_twin);
}

// --- to-Python functions and the duplicate warning ------------------------------------------

PyObject* first_to_python(void const*) { return PyLong_FromLong(1); }
// The two functions ignore their source and differ in the number they return, so a conversion
// shows which of them is registered.
PyObject* second_to_python(void const*) { return PyLong_FromLong(2); }
PyTypeObject const* first_target() { return &PyLong_Type; }
// Differs from first_target so that a getter replaced without its function, or the reverse, would
// be noticed.
PyTypeObject const* second_target() { return &PyFloat_Type; }

// Runs the registered function and reads back its number. The source must be non-null, because
// null converts to None without a call; the address of dummy will do, as the functions never read
// it.
long converted(cv::registration const& r) {
  int dummy = 0;
  py::object result(py::detail::new_ref(r.to_python(&dummy)));
  return PyLong_AsLong(result.ptr());
}

// Takes the type's name from type.name(), as the whole text is compared and must match to the
// character.
std::string duplicate_message(py::type_info type) {
  return std::string("to-Python converter for ") + type.name() +
         " already registered; second conversion method ignored.";
}

// Records the warnings issued while it lives, with the filters given.
class recorded_warnings {
 public:
  // Enters catch_warnings by hand instead of through a with block, so that its scope is that of
  // the C++ object. The namespace keeps the recorder alive for the destructor and the list for
  // log().
  explicit recorded_warnings(char const* filter)
      : namespace_(corvane_test::run("import warnings\n"
                                     "recorder = warnings.catch_warnings(record=True)\n"
                                     "log = recorder.__enter__()\n")) {
    // Set after __enter__, which has saved the previous filters, so that __exit__ undoes this
    // change too.
    namespace_["warnings"].attr("simplefilter")(filter);
  }
  // Restores the saved filters; without this the "error" filter would reach later tests in the
  // process.
  ~recorded_warnings() {
    namespace_["recorder"].attr("__exit__")(py::object(), py::object(), py::object());
  }

  // The list that catch_warnings appends to, so it holds whatever has been issued by the time it
  // is read.
  py::object log() const { return namespace_["log"]; }

 private:
  py::object namespace_;
};

struct warned_twice {};

TEST_F(Registry, SecondToPythonWarnsAndKeepsTheFirst) {
  // Registered before the recorder starts, so the log can hold only what the second insert issues.
  cv::registry::insert(first_to_python, py::type_id<warned_twice>(), first_target);
  {
    // "always" keeps Python from suppressing a warning already shown for the same place.
    recorded_warnings warnings("always");
    cv::registry::insert(second_to_python, py::type_id<warned_twice>(), second_target);
    py::object log = warnings.log();
    // Fatal on failure, since the next step reads the first entry.
    ASSERT_EQ(PyList_Size(log.ptr()), 1);
    py::object warning = log[0];
    EXPECT_EQ(py::object(warning.attr("category")).ptr(), PyExc_RuntimeWarning);
    // The recorded message is a warning instance, not a string, so str() is needed to get its
    // text.
    py::object text(py::detail::new_ref(PyObject_Str(py::object(warning.attr("message")).ptr())));
    EXPECT_EQ(std::string(PyUnicode_AsUTF8(text.ptr())),
              duplicate_message(py::type_id<warned_twice>()));
  }
  cv::registration const& r = cv::registered<warned_twice>::converters;
  EXPECT_EQ(r.to_python_converter, &first_to_python);
  EXPECT_EQ(r.to_python_type_getter, &first_target);
  EXPECT_EQ(converted(r), 1);
}

struct warned_as_error {};

TEST_F(Registry, SecondToPythonThrowsWhenWarningsAreErrors) {
  // The first getter is null here, so a second_target stored before the exception was thrown would
  // show up in the last check.
  cv::registry::insert(first_to_python, py::type_id<warned_as_error>(), nullptr);
  {
    recorded_warnings warnings("error");
    EXPECT_THROW(
        cv::registry::insert(second_to_python, py::type_id<warned_as_error>(), second_target),
        py::error_already_set);
    // Taken inside the block: the recorder's destructor calls into Python, which must not happen
    // while an exception is still pending.
    auto error = take_error();
    EXPECT_EQ(error.type, PyExc_RuntimeWarning);
    EXPECT_EQ(error.message, duplicate_message(py::type_id<warned_as_error>()));
  }
  cv::registration const& r = cv::registered<warned_as_error>::converters;
  EXPECT_EQ(r.to_python_converter, &first_to_python);
  EXPECT_EQ(r.to_python_type_getter, nullptr);
}

// --- members of registration ------------------------------------------------------------------

struct unconvertible {};

// The missing converter is noticed before the null rule applies. With a converter, a null source
// gives None; without one, it is an error like any other source.
TEST_F(Registry, ToPythonWithoutConverterIsTypeErrorEvenForNull) {
  cv::registration const& r = cv::registered<unconvertible>::converters;
  // The casts give both entries one type, which the braced list needs. The address of r is merely
  // some non-null pointer.
  for (void const* source : {static_cast<void const*>(&r), static_cast<void const*>(nullptr)}) {
    EXPECT_THROW(r.to_python(source), py::error_already_set);
    auto error = take_error();
    EXPECT_EQ(error.type, PyExc_TypeError);
    EXPECT_EQ(error.message, std::string("No to_python (by-value) converter found for C++ type: ") +
                                 "(anonymous namespace)::unconvertible");
  }
}

struct none_for_null {};

TEST_F(Registry, ToPythonOfNullIsNone) {
  // This function would return 1, so getting None shows that it is not called for a null source.
  cv::registry::insert(first_to_python, py::type_id<none_for_null>());
  Py_ssize_t before = refcount(Py_None);
  PyObject* result = cv::registered<none_for_null>::converters.to_python(nullptr);
  EXPECT_EQ(result, Py_None);
  // The caller receives a reference of its own, hence one more than before, and has to release it.
  EXPECT_EQ(refcount(Py_None), before + 1);
  Py_DECREF(result);
}

struct classless {};

TEST_F(Registry, ClassObjectOrTypeError) {
  // Built directly and not through the registry, so that the class set below stays out of the
  // process-wide table.
  cv::registration r(py::type_id<classless>());
  EXPECT_THROW(r.get_class_object(), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message,
            "No Python class registered for C++ class (anonymous namespace)::classless");
  r.class_object = &PyList_Type;
  EXPECT_EQ(r.get_class_object(), &PyList_Type);
}

// The class object comes first, then the getter's answer, then null. The steps add one source at a
// time: null, then int from first_target, then list once a class is set, although the getter is
// still there.
TEST_F(Registry, ToPythonTargetTypePrefersTheClass) {
  cv::registration r(py::type_id<classless>());
  EXPECT_EQ(r.to_python_target_type(), nullptr);
  r.to_python_type_getter = first_target;
  EXPECT_EQ(r.to_python_target_type(), &PyLong_Type);
  r.class_object = &PyList_Type;
  EXPECT_EQ(r.to_python_target_type(), &PyList_Type);
}

PyTypeObject const* int_type() { return &PyLong_Type; }
PyTypeObject const* float_type() { return &PyFloat_Type; }
// A getter that exists but answers null, which counts differently from a link without a getter.
PyTypeObject const* no_type() { return nullptr; }

// One row: the links to build, an optional class and the single type that
// expected_from_python_type should report, or null when there is none.
struct expected_case {
  char const* label;
  std::vector<cv::python_type_getter_fn> getters;  // one rvalue link each, head first
  PyTypeObject* class_object;
  PyTypeObject const* expected;
};

class ExpectedFromPythonType : public ::testing::TestWithParam<expected_case> {};

TEST_P(ExpectedFromPythonType, IsTheOneCommonAnswer) {
  expected_case const& c = GetParam();
  // A registration outside the table, with links of its own (freed by its destructor).
  cv::registration r(py::type_id<classless>());
  // Each new link goes in front of the previous head, so the getters are read backwards: for
  // int_type, float_type the float link is made first and the int link ends up as the head.
  for (auto it = c.getters.rbegin(); it != c.getters.rend(); ++it) {
    r.rvalue_converters =
        new cv::rvalue_converter_link{check_twin, nullptr, *it, r.rvalue_converters};
  }
  r.class_object = c.class_object;
  EXPECT_EQ(r.expected_from_python_type(), c.expected);
}

// Links without a getter are skipped, so int, none, int still agree on int. A getter that answers
// null takes part, so null and int disagree and give null. A class object overrides even
// disagreeing getters. The labels become test names, which is why they use underscores instead of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedFromPythonType,
    ::testing::Values(
        expected_case{"no_converters", {}, nullptr, nullptr},
        expected_case{"no_getters", {nullptr, nullptr}, nullptr, nullptr},
        expected_case{"one", {int_type}, nullptr, &PyLong_Type},
        expected_case{"agreeing", {int_type, nullptr, int_type}, nullptr, &PyLong_Type},
        expected_case{"disagreeing", {int_type, float_type}, nullptr, nullptr},
        expected_case{"null_answer_disagrees", {no_type, int_type}, nullptr, nullptr},
        expected_case{"null_answer_alone", {no_type}, nullptr, nullptr},
        expected_case{"class_wins", {int_type, float_type}, &PyList_Type, &PyList_Type}),
    [](auto const& info) { return std::string(info.param.label); });

}  // namespace
