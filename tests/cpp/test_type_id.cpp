// Type identities: equality and order through the run time, readable names, and the marks of
// decorated_type_info.
#include "python_test.hpp"

#include <sstream>
#include <string>
#include <typeinfo>

namespace py = corvane::python;

namespace {

// The expected strings below spell out the anonymous namespace, so moving or renaming this type
// changes them.
struct first_kind {};
struct second_kind {};

TEST(TypeInfo, EqualityFollowsTheType) {
  EXPECT_TRUE(py::type_id<first_kind>() == py::type_info(typeid(first_kind)));
  EXPECT_FALSE(py::type_id<first_kind>() != py::type_id<first_kind>());
  EXPECT_TRUE(py::type_id<first_kind>() != py::type_id<second_kind>());
  // Top-level const does not make another type, as for typeid.
  EXPECT_TRUE(py::type_id<int const>() == py::type_id<int>());
}

TEST(TypeInfo, OrderIsStrictAndStable) {
  py::type_info const a = py::type_id<first_kind>(), b = py::type_id<second_kind>();
  // For two distinct types exactly one direction may hold. Which one is up to the run time, so the
  // test only asks that the two answers differ.
  EXPECT_NE(a < b, b < a);
  EXPECT_FALSE(a < a);
  bool const first = a < b;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(py::type_id<first_kind>() < py::type_id<second_kind>(), first);
  // The order is the run time's collation, not that of the readable names.
  EXPECT_EQ(a < b, typeid(first_kind).before(typeid(second_kind)));
}

TEST(TypeInfo, NamesAreReadableAndStable) {
  EXPECT_STREQ(py::type_id<int>().name(), "int");
  EXPECT_STREQ(py::type_id<std::string>().name(), "std::string");
  EXPECT_STREQ(py::type_id<first_kind>().name(), "(anonymous namespace)::first_kind");
  // Both sides are char const*, so this compares addresses, not text: repeated calls must return
  // the same pointer.
  EXPECT_EQ(py::type_id<first_kind>().name(), py::type_id<first_kind>().name());
}

TEST(TypeInfo, StreamsTheNameWithWidthAndFill) {
  std::ostringstream out;
  // "int" has three characters, so width 6 leaves three fill characters in front, as the default
  // alignment is to the right.
  out.width(6);
  out.fill('.');
  out << py::type_id<int>();
  EXPECT_EQ(out.str(), "...int");
}

struct decoration_case {
  unsigned bits;
  char const* printed;
};

class DecoratedTypeInfo : public ::testing::TestWithParam<decoration_case> {};

TEST_P(DecoratedTypeInfo, PrintsTheMarksInOrder) {
  std::ostringstream out;
  out << py::detail::decorated_type_info(py::type_id<int>(), GetParam().bits);
  EXPECT_EQ(out.str(), GetParam().printed);
}

// Bit 0x1 prints const, 0x2 volatile and 0x4 the reference; higher bits must print nothing. 0xF5
// is 1111 0101 in binary: its low three bits, 101, give "int const&", and 0x8 alone gives plain
// "int".
INSTANTIATE_TEST_SUITE_P(
    Bits, DecoratedTypeInfo,
    ::testing::Values(decoration_case{0x0, "int"}, decoration_case{0x1, "int const"},
                      decoration_case{0x2, "int volatile"}, decoration_case{0x4, "int&"},
                      decoration_case{0x7, "int const volatile&"}, decoration_case{0x8, "int"},
                      decoration_case{0xF5, "int const&"}));

TEST(DecoratedTypeInfo, FromTheType) {
  std::ostringstream out;
  // typeid drops the reference and the const beneath it, so these can only come from the marks
  // kept beside the type.
  out << py::detail::decorated_type_id<first_kind const&>() << '|'
      << py::detail::decorated_type_id<int volatile>();
  EXPECT_EQ(out.str(), "(anonymous namespace)::first_kind const&|int volatile");
}

}  // namespace
