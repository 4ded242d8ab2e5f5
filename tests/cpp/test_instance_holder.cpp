// Holders inside instances: where allocate() puts them (inline storage or a heap block with
// its padding marker), what deallocate() frees, the holder chain and find_instance_impl, the
// destruction of every holder with its instance, and the value and pointer holders.
#include "class_test.hpp"

#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/detail/value_holder.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = corvane::python;
using corvane_test::heap_recorder;
using corvane_test::make_class;
using corvane_test::new_instance;
using corvane_test::refcount;
using corvane_test::storage_marker;

namespace {

char* address(py::object const& o) { return reinterpret_cast<char*>(o.ptr()); }

// Whether `p` lies in the n bytes of inline storage of `instance`.
bool inside(py::object const& instance, std::size_t n, void const* p) {
  // The inline storage starts 48 bytes into the instance. The same 48 appears in the storage
  // markers and as the offset passed to allocate().
  char const* const storage = address(instance) + 48;
  return p >= storage && p < storage + n;
}

// This works for heap holders, which have a 4-byte marker directly in front of them. An inline
// holder at offset 48 is preceded by the instance's own fields instead.
std::uint32_t padding_marker_before(void* holder) {
  std::uint32_t p;
  // Copying the bytes puts no alignment requirement on the address.
  std::memcpy(&p, static_cast<char*>(holder) - 4, 4);
  return p;
}

class InstanceHolder : public corvane_test::PythonTest {};

// Placement of one holder in a fresh instance with n bytes of inline storage.
struct placement_case {
  std::size_t n;
  // The arguments of allocate(): the offset in the instance where the holder may start at the
  // earliest, its size and its alignment, which must divide the final address.
  std::size_t offset, size, align;
  bool inline_storage;
  Py_ssize_t marker_after;  // the instance's storage marker once the memory is taken
};

class Placement : public InstanceHolder, public ::testing::WithParamInterface<placement_case> {};

// Each case makes a fresh instance, requests memory once and gives it back. The marker, the
// address and the recorded heap events together tell which of the two places was chosen.
TEST_P(Placement, TakesInlineStorageOnlyWhenTheLargestPaddingFits) {
  placement_case const c = GetParam();
  py::object cls = make_class("Placed", c.n);
  py::object inst = new_instance(cls);
  // The expected offsets depend on this: 48 is a multiple of 16, so in a 16-aligned instance
  // offset 48 suits every alignment used in the cases.
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(inst.ptr()) % 16, 0u);
  // While the inline storage is unused, the marker is the negated total size of the instance: with
  // n = 32 it is -80.
  ASSERT_EQ(storage_marker(inst), -static_cast<Py_ssize_t>(48 + c.n));

  // The recorder starts after the class and instance exist, so their own allocations do not appear
  // among its events.
  heap_recorder heap;
  void* memory = py::instance_holder::allocate(inst.ptr(), c.offset, c.size, c.align);
  EXPECT_EQ(storage_marker(inst), c.marker_after);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % c.align, 0u);
  if (c.inline_storage) {
    // Once the storage is taken, the marker turns positive and is the holder's offset from the
    // start of the instance.
    EXPECT_EQ(memory, address(inst) + c.marker_after);
    EXPECT_TRUE(heap.events().empty());
  } else {
    ASSERT_EQ(heap.events().size(), 1u);
    // The block has room for the 4-byte marker, up to align - 1 bytes of padding and the holder.
    // For size 16 and alignment 8 that is 16 + 4 + 7 = 27.
    EXPECT_EQ(heap.last_allocation().size, c.size + c.align + 3);
  }

  void* const block = heap.last_allocation().block;
  py::instance_holder::deallocate(inst.ptr(), memory);
  EXPECT_EQ(heap.frees_of(block), c.inline_storage ? 0 : 1);
  // Deallocating does not reset the marker, so inline storage that was handed out still counts as
  // taken afterwards.
  EXPECT_EQ(storage_marker(inst), c.marker_after);
}

// A request fits when offset + size + align - 1 is at most 48 + n. The fourth case needs 48 + 18 +
// 7 = 73 of 72 and goes to the heap, although offset 48 is already aligned and the holder would
// really end at 66. In the fifth, offset 50 moves up to 56, the next multiple of 8.
INSTANTIATE_TEST_SUITE_P(
    Requests, Placement,
    ::testing::Values(placement_case{0, 48, 16, 8, false, -48},    // needs 71 of 48
                      placement_case{32, 48, 24, 8, true, 48},     // needs 79 of 80
                      placement_case{24, 48, 17, 8, true, 48},     // needs exactly 72 of 72
                      placement_case{24, 48, 18, 8, false, -72},   // needs 73 of 72
                      placement_case{64, 50, 8, 8, true, 56},      // rounded up to alignment
                      placement_case{64, 48, 16, 16, true, 48}));  // 16-aligned instance

// The 200 bytes would hold both requests, but the inline storage serves one holder. After the
// first request the marker is positive, and the second goes to the heap whatever room is left.
TEST_F(InstanceHolder, SecondHolderOfAnInstanceGoesToTheHeap) {
  py::object inst = new_instance(make_class("Twice", std::size_t{200}));
  heap_recorder heap;
  void* first = py::instance_holder::allocate(inst.ptr(), 48, 24, 8);
  void* second = py::instance_holder::allocate(inst.ptr(), 48, 24, 8);
  EXPECT_EQ(first, address(inst) + 48);
  EXPECT_FALSE(inside(inst, 200, second));
  EXPECT_EQ(storage_marker(inst), 48);
  ASSERT_EQ(heap.events().size(), 1u);
  void* const block = heap.last_allocation().block;

  // deallocate() gets both kinds of memory through the same call and must tell them apart: the
  // inline address frees nothing, the heap address frees its block exactly once.
  py::instance_holder::deallocate(inst.ptr(), first);
  EXPECT_EQ(heap.frees_of(block), 0);
  py::instance_holder::deallocate(inst.ptr(), second);
  EXPECT_EQ(heap.frees_of(block), 1);
}

// For a 16-aligned heap block, the padding p that puts the holder after the 4-byte marker on
// its alignment.
struct padding_case {
  std::size_t align;
  std::uint32_t padding;
};

class Padding : public InstanceHolder, public ::testing::WithParamInterface<padding_case> {};

// The pointer handed out lies inside the block, not at its start, so freeing needs the recorded
// padding: the block begins at holder - 4 - padding. A wrong marker would pass a wrong address to
// the deallocator.
TEST_P(Padding, HeapBlockRecordsItsPaddingBeforeTheHolder) {
  padding_case const c = GetParam();
  py::object inst = new_instance(make_class("OnHeap"));
  heap_recorder heap;
  void* holder = py::instance_holder::allocate(inst.ptr(), 48, 24, c.align);
  heap_recorder::event const block = heap.last_allocation();
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.block) % 16, 0u);

  EXPECT_EQ(block.size, 24 + c.align + 3);
  EXPECT_EQ(holder, static_cast<char*>(block.block) + 4 + c.padding);
  EXPECT_EQ(padding_marker_before(holder), c.padding);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(holder) % c.align, 0u);
  // This class has no inline storage, so the marker is -48 from the start, and a heap allocation
  // leaves it alone.
  EXPECT_EQ(storage_marker(inst), -48);

  py::instance_holder::deallocate(inst.ptr(), holder);
  EXPECT_EQ(heap.frees_of(block.block), 1);
}

// The holder can start at byte 4 of the block at the earliest. Alignments 1 and 4 accept that; 8
// needs 4 more bytes to reach 8, and 16 needs 12 more to reach 16.
INSTANTIATE_TEST_SUITE_P(Alignments, Padding,
                         ::testing::Values(padding_case{1, 0}, padding_case{4, 0},
                                           padding_case{8, 4}, padding_case{16, 12}));

// Holders that record their destruction. offset_holder puts another polymorphic base first,
// so that its instance_holder part does not start where the holder's memory does.
std::vector<int> destroyed;

// The first constructor parameter is the instance, which make_holder() passes ahead of the
// caller's arguments. Lookups get null from this holder, so it matters for its lifetime alone.
struct tracked_holder : py::instance_holder {
  tracked_holder(PyObject*, int id) : id(id) {}
  ~tracked_holder() override { destroyed.push_back(id); }
  void* find_held_object(py::type_info, bool) override { return nullptr; }
  int id;
};

struct first_base {
  virtual ~first_base() = default;
  char bytes[24] = {};
};

// The bytes of first_base come before the instance_holder part, so a pointer to that part differs
// from the address allocate() returned. Code that frees the memory has to go back to the start of
// the complete holder.
struct offset_holder : first_base, tracked_holder {
  offset_holder(PyObject* self, int id) : tracked_holder(self, id) {}
};

// The weak-reference callback of the destruction test: it records how many holders were
// already destroyed when it ran.
std::size_t destroyed_when_called_back = 0;

PyObject* record_callback(PyObject*, PyObject*) {
  destroyed_when_called_back = destroyed.size();
  Py_RETURN_NONE;
}

// The function object made from this definition keeps a pointer to it, so it needs static storage
// and must not be a local of the test.
PyMethodDef callback_method = {"callback", record_callback, METH_O, nullptr};

class Destruction : public InstanceHolder, public ::testing::WithParamInterface<bool> {};

// Three holders are put into one instance, whose last reference is then dropped. The order of the
// recorded ids, the frees of each heap block, the attribute's count and the callback's record show
// what deallocation did and when. The parameter chooses between a class with inline storage and a
// Python subclass without it.
TEST_P(Destruction, InstanceDestroysEveryHolderOnceBeforeWeakReferenceCallbacks) {
  bool const python_subclass = GetParam();
  std::size_t const n = py::objects::holder_instance_size<offset_holder>();
  py::object cls = make_class("Owner", n);
  if (python_subclass) {
    // A Python subclass has no "__instance_size__" of its own, so its instances have no inline
    // storage.
    py::object ns = corvane_test::class_namespace();
    PyDict_SetItemString(ns.ptr(), "Owner", cls.ptr());
    ASSERT_TRUE(corvane_test::runs(ns, "class Sub(Owner):\n  pass\n"));
    // PyDict_GetItemString() returns a borrowed reference, so the object must take its own;
    // adopting it would later release a reference that belongs to the dict.
    cls = py::object(py::detail::borrowed_ref(PyDict_GetItemString(ns.ptr(), "Sub")));
  }
  py::object callback(py::detail::new_ref(PyCFunction_New(&callback_method, nullptr)));
  py::object in_dict(py::detail::new_ref(PyList_New(0)));

  // These records are globals and the test runs once for each parameter, so what the previous run
  // left has to go first.
  destroyed.clear();
  destroyed_when_called_back = 0;
  std::vector<void*> blocks;
  {
    py::object inst = new_instance(cls);
    heap_recorder heap;
    offset_holder* first = py::objects::make_holder<offset_holder>(inst.ptr(), 1);
    // Its instance_holder part does not start the holder; the inline one is found by the start.
    EXPECT_NE(static_cast<void*>(static_cast<py::instance_holder*>(first)), first);
    if (python_subclass) {
      EXPECT_EQ(storage_marker(inst), -48);
    } else {
      EXPECT_EQ(address(inst) + storage_marker(inst), static_cast<void*>(first));
    }
    py::objects::make_holder<offset_holder>(inst.ptr(), 2);
    py::objects::make_holder<tracked_holder>(inst.ptr(), 3);
    for (auto const& e : heap.events()) blocks.push_back(e.block);
    // With inline storage the first holder takes it and two blocks remain for the others; in the
    // subclass all three holders are on the heap.
    ASSERT_EQ(blocks.size(), python_subclass ? 3u : 2u);

    // The list ends up in the instance's attributes. Its count goes from 1 to 2 here and must be
    // back at 1 at the end, which shows that deallocation released the attributes as well.
    ASSERT_EQ(PyObject_SetAttrString(inst.ptr(), "kept", in_dict.ptr()), 0);
    EXPECT_EQ(refcount(in_dict.ptr()), 2);
    // The weak reference has to be alive when the instance dies: a weak reference that is
    // destroyed earlier never calls its callback.
    py::object weak(py::detail::new_ref(PyWeakref_NewRef(inst.ptr(), callback.ptr())));
    // The next assignment deallocates the instance only if `inst` holds the last reference, so a
    // stray one would make the checks below meaningless.
    ASSERT_EQ(refcount(inst.ptr()), 1);

    heap_recorder during_deallocation;
    inst = py::object();
    // Holders are destroyed from the newest to the oldest, the order in which the chain links
    // them.
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
    for (void* block : blocks) EXPECT_EQ(during_deallocation.frees_of(block), 1);
    EXPECT_EQ(PyWeakref_GetObject(weak.ptr()), Py_None);
  }
  // The callback saw all three holders already destroyed, so Python code run from it cannot meet
  // an instance with some holders still alive.
  EXPECT_EQ(destroyed_when_called_back, 3u);
  EXPECT_EQ(refcount(in_dict.ptr()), 1);
}

INSTANTIATE_TEST_SUITE_P(ExposedClassAndPythonSubclass, Destruction, ::testing::Bool());

TEST_F(InstanceHolder, ChainStartsWithTheNewestHolderAndFindAsksNewestFirst) {
  using int_holder = py::objects::value_holder<int>;
  using text_holder = py::objects::value_holder<std::string>;
  py::object inst =
      new_instance(make_class("Chained", py::objects::holder_instance_size<int_holder>()));
  auto* instance = reinterpret_cast<py::objects::instance_object*>(inst.ptr());
  EXPECT_EQ(instance->first_holder, nullptr);
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<int>(), false), nullptr);

  int_holder* one = py::objects::make_holder<int_holder>(inst.ptr(), 1);
  // The arguments after the instance go to the held value's constructor: std::string(3, 'x') gives
  // "xxx".
  text_holder* text = py::objects::make_holder<text_holder>(inst.ptr(), 3, 'x');
  EXPECT_EQ(instance->first_holder, text);
  EXPECT_EQ(text->next(), one);
  EXPECT_EQ(one->next(), nullptr);
  EXPECT_EQ(text->held, "xxx");

  // The newest holder does not answer for int; the one before it does.
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<int>(), false), &one->held);
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<std::string>(), true),
            &text->held);
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<double>(), false), nullptr);

  // Now two holders can answer for int. The search stops at the first answer, so the newer value
  // hides the older one, which stays in the chain.
  int_holder* two = py::objects::make_holder<int_holder>(inst.ptr(), 2);
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<int>(), false), &two->held);
  EXPECT_EQ(two->held, 2);
}

TEST_F(InstanceHolder, FindInstanceIsNullForObjectsThatAreNoInstances) {
  py::object ns = corvane_test::class_namespace();
  ASSERT_TRUE(corvane_test::runs(ns,
                                 "class Plain:\n  pass\n"
                                 "plain = Plain()\n"
                                 "number = 12345\n"
                                 "class SubMeta(Meta):\n  pass\n"
                                 "Derived = SubMeta('Derived', (Instance,), {})\n"
                                 "derived = Derived()\n"));
  // An object of an ordinary class, an int and a class object have no holder chain. The lookup has
  // to recognise this from the object's type before it reads a chain, since that memory means
  // something else in them.
  for (char const* name : {"plain", "number", "Plain"}) {
    EXPECT_EQ(py::objects::find_instance_impl(PyDict_GetItemString(ns.ptr(), name),
                                              py::type_id<int>(), false),
              nullptr)
        << name;
  }
  // A class whose metatype derives from the metatype still has instances with holders.
  PyObject* derived = PyDict_GetItemString(ns.ptr(), "derived");
  auto* holder = py::objects::make_holder<py::objects::value_holder<int>>(derived, 5);
  EXPECT_EQ(py::objects::find_instance_impl(derived, py::type_id<int>(), false), &holder->held);
  EXPECT_FALSE(PyErr_Occurred());
}

// Pointees that count their destructions.
int pointees_destroyed = 0;

struct pointee {
  explicit pointee(int v) : value(v) {}
  ~pointee() { ++pointees_destroyed; }
  int value;
};

// A pointer holder answers for two types: for the pointee with the address of the object, and for
// the smart pointer type with the address of its own pointer member. Destroying the instance
// destroys the holder, its unique_ptr and so the object, once.
TEST_F(InstanceHolder, UniquePointerHolderOwnsItsObject) {
  using holder_type = py::objects::pointer_holder<std::unique_ptr<pointee>>;
  pointees_destroyed = 0;
  py::object inst = new_instance(make_class("Unique"));
  auto* holder = py::objects::make_holder<holder_type>(inst.ptr(), new pointee(4));
  pointee* object = holder->pointer.get();
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<pointee>(), false), object);
  EXPECT_EQ(
      py::objects::find_instance_impl(inst.ptr(), py::type_id<std::unique_ptr<pointee>>(), false),
      &holder->pointer);
  inst = py::object();
  EXPECT_EQ(pointees_destroyed, 1);
}

TEST_F(InstanceHolder, SharedPointerHolderSharesItsObject) {
  using holder_type = py::objects::pointer_holder<std::shared_ptr<pointee const>>;
  pointees_destroyed = 0;
  auto shared = std::make_shared<pointee const>(6);
  py::object inst = new_instance(make_class("Shared"));
  py::objects::make_holder<holder_type>(inst.ptr(), shared);
  // One count is the local pointer and one is the copy in the holder. When the instance dies its
  // copy goes, which leaves 1 and a live object.
  EXPECT_EQ(shared.use_count(), 2);
  // A const pointee answers for its unqualified type.
  EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<pointee>(), false),
            shared.get());
  void* found = py::objects::find_instance_impl(
      inst.ptr(), py::type_id<std::shared_ptr<pointee const>>(), true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*static_cast<std::shared_ptr<pointee const>*>(found), shared);
  inst = py::object();
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(pointees_destroyed, 0);
}

TEST_F(InstanceHolder, RawPointerHolderNeitherOwnsNorAnswersWhenNull) {
  using holder_type = py::objects::pointer_holder<pointee*>;
  pointees_destroyed = 0;
  pointee outside(8);
  {
    py::object inst = new_instance(make_class("Raw"));
    py::objects::make_holder<holder_type>(inst.ptr(), &outside);
    py::objects::make_holder<holder_type>(inst.ptr(), nullptr);
    // The newest holder's pointer is null and does not answer; the older one does.
    EXPECT_EQ(py::objects::find_instance_impl(inst.ptr(), py::type_id<pointee>(), false), &outside);
  }
  EXPECT_EQ(pointees_destroyed, 0);
}

// The exception leaves the constructor after make_holder() has obtained the memory but before a
// holder exists, so there is no destructor to run and nothing that may be linked into the chain.
struct throwing_holder : py::instance_holder {
  throwing_holder(PyObject*) { throw std::runtime_error("construction failed"); }
  void* find_held_object(py::type_info, bool) override { return nullptr; }
};

class FailedConstruction : public InstanceHolder, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedConstruction, GivesTheMemoryBackAndLeavesTheInstanceAsItWas) {
  bool const fits_inline = GetParam();
  std::size_t const n =
      fits_inline ? py::objects::holder_instance_size<py::objects::value_holder<int>>() : 0;
  py::object inst = new_instance(make_class("Failing", n));
  Py_ssize_t const marker = storage_marker(inst);
  heap_recorder heap;
  EXPECT_THROW(py::objects::make_holder<throwing_holder>(inst.ptr()), std::runtime_error);
  // For the inline case this asks for more than deallocate() does, which leaves the marker
  // positive: the failure path must also put back the old value, or the storage would be lost to
  // later holders.
  EXPECT_EQ(storage_marker(inst), marker);
  EXPECT_EQ(reinterpret_cast<py::objects::instance_object*>(inst.ptr())->first_holder, nullptr);
  if (fits_inline) {
    EXPECT_TRUE(heap.events().empty());
    // The inline storage is still free for the next holder.
    auto* holder = py::objects::make_holder<py::objects::value_holder<int>>(inst.ptr(), 1);
    EXPECT_TRUE(inside(inst, n, holder));
  } else {
    // The two events are the allocation and the matching free; the first one names the block.
    ASSERT_EQ(heap.events().size(), 2u);
    EXPECT_EQ(heap.frees_of(heap.events()[0].block), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(InlineAndHeap, FailedConstruction, ::testing::Bool());

}  // namespace
