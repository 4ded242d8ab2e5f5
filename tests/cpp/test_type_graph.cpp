// Casts along the class graphs: the static search along upcasts, the dynamic search down and
// across from an object's most-derived type, the cache of answers and its pruning, parallel
// edges and the order in which a class with two sub-objects of the target answers. Every test
// uses classes of its own, so that its registrations change no other test's answers.
#include "allocation_counter.hpp"
#include "python_test.hpp"

#include <corvane/python/inheritance.hpp>

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace py = corvane::python;
namespace objects = corvane::python::objects;

namespace {

template <class T>
py::type_info id() {
  return py::type_id<T>();
}

// Cast and dynamic-id functions as the class templates of an extension module make them, each
// counting its calls.
template <class From, class To>
struct upcast {
  static inline int calls = 0;
  static void* cast(void* p) {
    ++calls;
    return static_cast<To*>(static_cast<From*>(p));
  }
};

template <class From, class To>
struct downcast {
  static inline int calls = 0;
  static void* cast(void* p) {
    ++calls;
    return dynamic_cast<To*>(static_cast<From*>(p));
  }
};

template <class T>
struct dynamic_id {
  static inline int calls = 0;
  static std::pair<void*, py::type_info> find(void* p) {
    ++calls;
    T* const object = static_cast<T*>(p);
    return {dynamic_cast<void*>(object), py::type_info(typeid(*object))};
  }
};

// What the dynamic-id function of a class says of an object that is of that class only.
template <class T>
struct static_id {
  static inline int calls = 0;
  static std::pair<void*, py::type_info> find(void* p) {
    ++calls;
    return {p, id<T>()};
  }
};

template <class From, class To>
void register_upcast() {
  objects::add_cast(id<From>(), id<To>(), &upcast<From, To>::cast, false);
}

template <class From, class To>
void register_downcast() {
  objects::add_cast(id<From>(), id<To>(), &downcast<From, To>::cast, true);
}

// Both casts between a class and its base.
template <class Derived, class Base>
void register_base() {
  register_upcast<Derived, Base>();
  register_downcast<Base, Derived>();
}

template <class T>
void register_polymorphic() {
  objects::register_dynamic_id_aux(id<T>(), &dynamic_id<T>::find);
}

// A base in front of another, so that the other one's sub-object does not start its object.
template <int N>
struct pad {
  int p = N;
};

// The address of the `To` sub-object of `*p`, as C++ finds it.
template <class To, class From>
void* as(From* p) {
  return static_cast<To*>(p);
}

class TypeGraph : public corvane_test::PythonTest {};

TEST_F(TypeGraph, IdentityIsThePointerItselfAndIsRemembered) {
  struct Other {
    int o = 0;
  };
  struct A : Other {
    virtual ~A() = default;
    int a = 1;
  };
  register_upcast<A, Other>();
  register_polymorphic<A>();
  A a;
  EXPECT_EQ(objects::find_static_type(&a, id<A>(), id<A>()), &a);
  EXPECT_EQ(objects::find_dynamic_type(&a, id<A>(), id<A>()), &a);

  corvane_test::allocation_counter allocations;
  EXPECT_EQ(objects::find_static_type(&a, id<A>(), id<A>()), &a);
  EXPECT_EQ(objects::find_dynamic_type(&a, id<A>(), id<A>()), &a);
  EXPECT_EQ(allocations.count(), 0);
}

// The two searches, for tables of cases that hold for both.
struct static_search {
  static void* find(void* p, py::type_info source, py::type_info target) {
    return objects::find_static_type(p, source, target);
  }
};
struct dynamic_search {
  static void* find(void* p, py::type_info source, py::type_info target) {
    return objects::find_dynamic_type(p, source, target);
  }
};

template <class Search>
class TypeGraphSearch : public TypeGraph {};
using searches = ::testing::Types<static_search, dynamic_search>;
TYPED_TEST_SUITE(TypeGraphSearch, searches);

// (The classes local to a typed test are new ones for each search.)
TYPED_TEST(TypeGraphSearch, UnknownClassesGiveNullAndLeaveNoTrace) {
  struct Base {
    int b = 0;
  };
  struct Known : Base {
    virtual ~Known() = default;
    int k = 1;
  };
  struct Unknown {
    virtual ~Unknown() = default;
    int u = 2;
  };
  register_upcast<Known, Base>();
  register_polymorphic<Known>();
  Known known;
  Unknown unknown;

  EXPECT_EQ(TypeParam::find(&known, id<Known>(), id<Unknown>()), nullptr);
  EXPECT_EQ(TypeParam::find(&unknown, id<Unknown>(), id<Known>()), nullptr);
  EXPECT_EQ(dynamic_id<Known>::calls, 0);  // nothing to find out about the object
  // Asking did not make the class known: not even the identity is found.
  EXPECT_EQ(TypeParam::find(&unknown, id<Unknown>(), id<Unknown>()), nullptr);
  EXPECT_EQ(TypeParam::find(&unknown, id<Unknown>(), id<Unknown>()), nullptr);

  // Nor was an answer remembered: once known (by a registration that prunes nothing), the
  // class's identity is found.
  register_polymorphic<Unknown>();
  EXPECT_EQ(TypeParam::find(&unknown, id<Unknown>(), id<Unknown>()), &unknown);
  EXPECT_EQ(TypeParam::find(&known, id<Known>(), id<Base>()), as<Base>(&known));
}

TYPED_TEST(TypeGraphSearch, NullPointerIsNoObjectAndNoAnswer) {
  struct Base {
    virtual ~Base() = default;
    int b = 0;
  };
  struct A : pad<1>, Base {
    int a = 2;
  };
  register_upcast<A, Base>();
  register_polymorphic<A>();

  EXPECT_EQ(TypeParam::find(nullptr, id<A>(), id<A>()), nullptr);
  EXPECT_EQ(TypeParam::find(nullptr, id<A>(), id<Base>()), nullptr);
  EXPECT_EQ(dynamic_id<A>::calls, 0);
  // What was asked of a null pointer says nothing about the objects of the class.
  A a;
  EXPECT_EQ(TypeParam::find(&a, id<A>(), id<A>()), &a);
  EXPECT_EQ(TypeParam::find(&a, id<A>(), id<Base>()), as<Base>(&a));
}

TEST_F(TypeGraph, StaticSearchGoesUpOnly) {
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  register_base<D, B2>();
  D d;
  ASSERT_NE(as<B2>(&d), static_cast<void*>(&d));

  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<B2>()), as<B2>(&d));
  EXPECT_EQ((upcast<D, B2>::calls), 1);
  // The object is a D, but a static search does not go down.
  EXPECT_EQ(objects::find_static_type(as<B2>(&d), id<B2>(), id<D>()), nullptr);
  EXPECT_EQ((downcast<B2, D>::calls), 0);
}

TEST_F(TypeGraph, DynamicIdFunctionDecidesWhetherTheSearchGoesDown) {
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  register_base<D, B2>();
  D d;
  void* const q = as<B2>(&d);

  // Without a dynamic-id function the pointer is taken as most-derived.
  EXPECT_EQ(objects::find_dynamic_type(q, id<B2>(), id<D>()), nullptr);
  // One that names B2 itself keeps the search on the upcasts.
  objects::register_dynamic_id_aux(id<B2>(), &static_id<B2>::find);
  EXPECT_EQ(objects::find_dynamic_type(q, id<B2>(), id<D>()), nullptr);
  EXPECT_EQ(static_id<B2>::calls, 1);
  EXPECT_EQ((downcast<B2, D>::calls), 0);

  // The real one replaces it, finds that the object is a D and goes down.
  register_polymorphic<B2>();
  EXPECT_EQ(objects::find_dynamic_type(q, id<B2>(), id<D>()), &d);
  EXPECT_EQ(static_id<B2>::calls, 1);
  EXPECT_EQ(dynamic_id<B2>::calls, 1);
  EXPECT_EQ((downcast<B2, D>::calls), 1);

  // An object of class B2 alone has no D to go down to.
  B2 alone;
  EXPECT_EQ(objects::find_dynamic_type(&alone, id<B2>(), id<D>()), nullptr);
  EXPECT_EQ((downcast<B2, D>::calls), 1);
}

}  // namespace

// Named, so that their identities compare by name across identity objects.
namespace cast_identities {
struct Base {
  virtual ~Base() = default;
  int b = 1;
};
struct Left : Base {
  int l = 2;
};
struct Right : Base {
  int r = 3;
};
}  // namespace cast_identities

namespace {

TEST_F(TypeGraph, AnswersFollowTheObjectAskedAboutAndEveryIdentityObjectOfItsTypes) {
  using cast_identities::Base;
  using cast_identities::Left;
  using cast_identities::Right;
  register_base<Left, Base>();
  register_base<Right, Base>();
  register_polymorphic<Base>();
  Left left;
  Right right;
  py::type_info const base_again(corvane_test::second_identity_of(typeid(Base)));
  py::type_info const left_again(corvane_test::second_identity_of(typeid(Left)));

  // Objects of two classes asked about in turn through one pair of types, and through other
  // identity objects of the same types: each question gets its own answer, every time.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(objects::find_dynamic_type(as<Base>(&left), id<Base>(), id<Left>()), &left);
    EXPECT_EQ(objects::find_dynamic_type(as<Base>(&right), id<Base>(), id<Left>()), nullptr);
    EXPECT_EQ(objects::find_dynamic_type(as<Base>(&left), base_again, left_again), &left);
    EXPECT_EQ(objects::find_static_type(&left, left_again, id<Base>()), as<Base>(&left));
    EXPECT_EQ(objects::find_static_type(&right, id<Right>(), id<Left>()), nullptr);
  }
  EXPECT_EQ(dynamic_id<Base>::calls, 9);        // once for each dynamic question
  EXPECT_EQ((downcast<Base, Left>::calls), 2);  // left, then right, searched once each
}

TEST_F(TypeGraph, CrossCastGoesDownToTheMostDerivedClassAndUpAgain) {
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  struct E : B1 {  // another class derived from B1, unknown to the graphs
    int e = 4;
  };
  register_base<D, B1>();
  register_base<D, B2>();
  register_polymorphic<B1>();
  register_polymorphic<B2>();
  D d;

  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d), id<B1>(), id<B2>()), as<B2>(&d));
  EXPECT_EQ(objects::find_dynamic_type(as<B2>(&d), id<B2>(), id<B1>()), as<B1>(&d));
  EXPECT_EQ(objects::find_dynamic_type(as<B2>(&d), id<B2>(), id<D>()), &d);

  // The downcast to D refuses an E, which closes the only path to B2.
  int const tried = downcast<B1, D>::calls;
  E e;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&e), id<B1>(), id<B2>()), nullptr);
  EXPECT_EQ((downcast<B1, D>::calls), tried + 1);
  B1 alone;
  EXPECT_EQ(objects::find_dynamic_type(&alone, id<B1>(), id<B2>()), nullptr);
}

TEST_F(TypeGraph, RepeatedQuestionIsAnsweredWithoutCastsOrAllocation) {
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  struct E : B1 {
    int e = 4;
  };
  register_base<D, B1>();
  register_base<D, B2>();
  register_polymorphic<B1>();
  auto const casts = [] {
    return upcast<D, B1>::calls + upcast<D, B2>::calls + downcast<B1, D>::calls +
           downcast<B2, D>::calls;
  };
  D d;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d), id<B1>(), id<B2>()), as<B2>(&d));
  int const searched = casts();
  ASSERT_GT(searched, 0);

  {
    corvane_test::allocation_counter allocations;
    EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d), id<B1>(), id<B2>()), as<B2>(&d));
    EXPECT_EQ(allocations.count(), 0);
  }
  // Another object of the same class is the same question, answered at its own address.
  D other;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&other), id<B1>(), id<B2>()), as<B2>(&other));
  EXPECT_EQ(casts(), searched);
  EXPECT_EQ(dynamic_id<B1>::calls, 3);  // still asked each time: it is part of the question

  // So is a question without an answer.
  E e;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&e), id<B1>(), id<B2>()), nullptr);
  int const refused = casts();
  EXPECT_GT(refused, searched);
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&e), id<B1>(), id<B2>()), nullptr);
  EXPECT_EQ(casts(), refused);
}

TEST_F(TypeGraph, PositionInsideTheMostDerivedObjectIsPartOfTheQuestion) {
  struct V {
    virtual ~V() = default;
    int v = 0;
  };
  struct L : V {
    int l = 1;
  };
  struct R : V {
    int r = 2;
  };
  struct D : L, R {  // two V sub-objects
    int d = 3;
  };
  register_base<L, V>();
  register_base<R, V>();
  register_base<D, L>();
  register_base<D, R>();
  register_polymorphic<V>();
  D d;
  V* const in_l = static_cast<L*>(&d);
  V* const in_r = static_cast<R*>(&d);
  ASSERT_NE(static_cast<void*>(in_l), static_cast<void*>(in_r));

  for (int round = 0; round < 2; ++round) {  // searched, then from the cache
    SCOPED_TRACE(round);
    EXPECT_EQ(objects::find_dynamic_type(in_l, id<V>(), id<R>()), as<R>(&d));
    EXPECT_EQ(objects::find_dynamic_type(in_r, id<V>(), id<R>()), as<R>(&d));
    EXPECT_EQ(objects::find_dynamic_type(in_l, id<V>(), id<L>()), as<L>(&d));
    EXPECT_EQ(objects::find_dynamic_type(in_r, id<V>(), id<L>()), as<L>(&d));
  }
}

TEST_F(TypeGraph, CastBetweenKnownClassesOpensPathsAskedAboutBefore) {
  // Up: D -> B registered, A known from elsewhere; then B -> A.
  struct A {
    int a = 0;
  };
  struct B : pad<1>, A {
    int b = 2;
  };
  struct D : pad<2>, B {
    int d = 3;
  };
  struct X : pad<3>, A {
    int x = 4;
  };
  register_upcast<D, B>();
  register_upcast<X, A>();
  D d;
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), nullptr);
  register_upcast<B, A>();
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), as<A>(&d));

  // Down and across: B1 -> D missing at first.
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D2 : B1, B2 {
    int d = 3;
  };
  register_upcast<D2, B1>();
  register_base<D2, B2>();
  register_polymorphic<B1>();
  D2 d2;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d2), id<B1>(), id<B2>()), nullptr);
  register_downcast<B1, D2>();
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d2), id<B1>(), id<B2>()), as<B2>(&d2));
}

TEST_F(TypeGraph, UnreachableAnswersArePrunedByEveryCastRegistrationAfterTheCacheGrew) {
  struct A {
    int a = 0;
  };
  struct B : pad<1>, A {
    int b = 2;
  };
  struct D : pad<2>, B {
    int d = 3;
  };
  struct X : pad<3>, A {
    int x = 4;
  };
  struct Z {
    int z = 5;
  };
  struct Y : pad<4>, Z {
    int y = 6;
  };
  register_upcast<D, B>();
  register_upcast<X, A>();
  D d;
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<B>()), as<B>(&d));
  EXPECT_EQ((upcast<D, B>::calls), 1);
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), nullptr);

  register_upcast<Y, Z>();  // unrelated: prunes the unreachable answer
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), nullptr);  // searched again
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<B>()), as<B>(&d));
  EXPECT_EQ((upcast<D, B>::calls), 1);  // reachable answers stay

  // The cache grew again since the last pruning (by the answer searched again), so this
  // registration prunes too, and the path it opens is found.
  register_upcast<B, A>();
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), as<A>(&d));
}

TEST_F(TypeGraph, RepeatedRegistrationsChangeNoAnswer) {
  struct B1 {
    virtual ~B1() = default;
    int b1 = 1;
  };
  struct B2 {
    virtual ~B2() = default;
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  struct E : B1 {
    int e = 4;
  };
  for (int twice = 0; twice < 2; ++twice) {
    register_base<D, B1>();
    register_base<D, B2>();
    register_polymorphic<B1>();
    register_polymorphic<B2>();
  }
  D d;
  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<B2>()), as<B2>(&d));
  EXPECT_EQ((upcast<D, B2>::calls), 1);  // the first edge to arrive answers
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&d), id<B1>(), id<B2>()), as<B2>(&d));
  EXPECT_EQ(objects::find_dynamic_type(as<B2>(&d), id<B2>(), id<B1>()), as<B1>(&d));
  // The parallel cycles between the classes end when no new object is reached.
  E e;
  EXPECT_EQ(objects::find_dynamic_type(as<B1>(&e), id<B1>(), id<B2>()), nullptr);
}

TEST_F(TypeGraph, ChainRegisteredOutOfOrderIsFoundStepByStep) {
  struct C4 {
    int c = 4;
  };
  struct C3 : pad<3>, C4 {
    int c = 3;
  };
  struct C2 : pad<2>, C3 {
    int c = 2;
  };
  struct C1 : pad<1>, C2 {
    int c = 1;
  };
  struct C0 : pad<0>, C1 {
    int c = 0;
  };
  register_upcast<C2, C3>();
  register_upcast<C0, C1>();
  register_upcast<C3, C4>();
  register_upcast<C1, C2>();
  C0 c;
  py::type_info const types[] = {id<C0>(), id<C1>(), id<C2>(), id<C3>(), id<C4>()};
  void* const parts[] = {&c, as<C1>(&c), as<C2>(&c), as<C3>(&c), as<C4>(&c)};
  ASSERT_NE(parts[0], parts[4]);

  for (int round = 0; round < 2; ++round) {  // searched, then from the cache
    for (std::size_t from = 0; from < 5; ++from) {
      for (std::size_t to = 0; to < 5; ++to) {
        SCOPED_TRACE(testing::Message() << "round " << round << ": C" << from << " to C" << to);
        EXPECT_EQ(objects::find_static_type(parts[from], types[from], types[to]),
                  to >= from ? parts[to] : nullptr);
      }
    }
  }
}

// A diamond without a shared base: D derives from B1 and B2, each derived from A. The upcasts
// out of D are registered in the order of the case, then those into A in the same order.
template <class FirstRegisteredIsB1>
class Diamond : public TypeGraph {};
using diamond_orders = ::testing::Types<std::true_type, std::false_type>;
TYPED_TEST_SUITE(Diamond, diamond_orders);

TYPED_TEST(Diamond, AnswersTheTargetInsideTheFirstBaseRegistered) {
  struct A {
    int a = 0;
  };
  struct B1 : A {
    int b1 = 1;
  };
  struct B2 : A {
    int b2 = 2;
  };
  struct D : B1, B2 {
    int d = 3;
  };
  constexpr bool b1_first = TypeParam::value;
  if (b1_first) {
    register_upcast<D, B1>();
    register_upcast<D, B2>();
    register_upcast<B1, A>();
    register_upcast<B2, A>();
  } else {
    register_upcast<D, B2>();
    register_upcast<D, B1>();
    register_upcast<B2, A>();
    register_upcast<B1, A>();
  }
  D d;
  void* const in_b1 = static_cast<A*>(static_cast<B1*>(&d));
  void* const in_b2 = static_cast<A*>(static_cast<B2*>(&d));
  ASSERT_NE(in_b1, in_b2);

  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), b1_first ? in_b1 : in_b2);
  // The search takes the farthest step first: D, then both bases in the order registered, so
  // that the two steps into A wait together; the one pushed first, from the first base, comes
  // out first and answers.
  EXPECT_EQ((upcast<D, B1>::calls), 1);
  EXPECT_EQ((upcast<D, B2>::calls), 1);
  EXPECT_EQ((upcast<B1, A>::calls), b1_first ? 1 : 0);
  EXPECT_EQ((upcast<B2, A>::calls), b1_first ? 0 : 1);
}

// Ties among steps of equal distance follow the heap: with an unrelated first base X, which
// cannot reach A and so comes out first, its removal lifts the right one of the two bases below
// it, B2, to the top; B2 is expanded first and the A inside it answers.
TEST_F(TypeGraph, TiesAmongEqualDistancesFollowTheHeapOrder) {
  struct X {
    int x = 0;
  };
  struct A {
    int a = 1;
  };
  struct B1 : A {
    int b = 2;
  };
  struct B2 : A {
    int b = 3;
  };
  struct B3 : A {
    int b = 4;
  };
  struct D : X, B1, B2, B3 {
    int d = 5;
  };
  register_upcast<D, X>();
  register_upcast<D, B1>();
  register_upcast<D, B2>();
  register_upcast<D, B3>();
  register_upcast<B1, A>();
  register_upcast<B2, A>();
  register_upcast<B3, A>();
  D d;

  EXPECT_EQ(objects::find_static_type(&d, id<D>(), id<A>()), static_cast<A*>(static_cast<B2*>(&d)));
  EXPECT_EQ((upcast<D, X>::calls), 1);
  EXPECT_EQ((upcast<D, B1>::calls), 1);
  EXPECT_EQ((upcast<D, B3>::calls), 1);
  EXPECT_EQ((upcast<B1, A>::calls), 0);
  EXPECT_EQ((upcast<B2, A>::calls), 1);
  EXPECT_EQ((upcast<B3, A>::calls), 0);
}

}  // namespace
