// The module of tests/python/test_eigen.py: Eigen matrices and arrays of several element
// types, shapes and storage orders by value and as results, Eigen::Map, Eigen::Ref (read-only
// and writable, with default and dynamic strides), overloads over element types, noconvert().
// Every Eigen::Matrix of this module counts itself (eigen_arrays_counter.hpp), so that the
// tests see how long a result array keeps its matrix.
#include <cstddef>

namespace {
std::ptrdiff_t live_matrices = 0;
}  // namespace

struct eigen_arrays_live_matrix {
  eigen_arrays_live_matrix() noexcept { ++live_matrices; }
  eigen_arrays_live_matrix(eigen_arrays_live_matrix const&) noexcept { ++live_matrices; }
  eigen_arrays_live_matrix& operator=(eigen_arrays_live_matrix const&) noexcept = default;
  ~eigen_arrays_live_matrix() { --live_matrices; }
};

#define EIGEN_MATRIX_PLUGIN "eigen_arrays_counter.hpp"

#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>
#include <corvane/python/eigen.hpp>
#include <corvane/python/stl/vector.hpp>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace py = corvane::python;

namespace {

std::uintptr_t address_of(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The address of the elements of the last matrix a function made, just before it returned it.
std::uintptr_t last_result_data = 0;

// A parameter by value and a result by value of each type: the matrix goes through one copy in
// and none out.
template <class M>
void bind_round_trip(char const* name) {
  py::def((std::string("round_trip_") + name).c_str(), +[](M m) {
    last_result_data = address_of(m.data());
    return m;
  });
  py::def((std::string("sum_") + name).c_str(), +[](M const& m) -> std::complex<double> {
    std::complex<double> total = 0;
    for (Eigen::Index i = 0; i < m.size(); ++i) {
      total += static_cast<std::complex<double>>(m.data()[i]);
    }
    return total;
  });
}

// i * cols + j at (i, j): the tests compute the same.
Eigen::MatrixXd counted(Eigen::Index rows, Eigen::Index cols) {
  Eigen::MatrixXd m(rows, cols);
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = static_cast<double>(i * cols + j);
  }
  last_result_data = address_of(m.data());
  return m;
}

Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> counted_row_major(
    Eigen::Index rows, Eigen::Index cols) {
  Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m(rows, cols);
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = static_cast<float>(i * cols + j);
  }
  last_result_data = address_of(m.data());
  return m;
}

// Something that keeps a matrix and hands out references to it.
struct keeper {
  Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(2, 3, 1.5);
  Eigen::MatrixXd const& get() const { return kept; }
  std::uintptr_t address() const { return address_of(kept.data()); }
};

py::tuple seen(void const* data, Eigen::Index rows, Eigen::Index cols, double sum) {
  return py::make_tuple(address_of(data), rows, cols, sum);
}

using row_major_xd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using any_strides = Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>;

}  // namespace

CORVANE_PYTHON_MODULE(eigen_arrays) {
  using namespace corvane::python;

  bind_round_trip<Eigen::MatrixXd>("matrix_xd");
  bind_round_trip<row_major_xd>("matrix_xd_c");
  bind_round_trip<Eigen::Matrix<double, 3, Eigen::Dynamic>>("matrix_3x");
  bind_round_trip<Eigen::Matrix<float, 2, 2>>("matrix_2f");
  bind_round_trip<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      "matrix_xf_c");
  bind_round_trip<Eigen::Matrix<std::int32_t, 2, 3, Eigen::RowMajor>>("matrix_23i_c");
  bind_round_trip<Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>>("matrix_xl");
  bind_round_trip<Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic>>(
      "matrix_xcd");
  bind_round_trip<Eigen::Array<bool, Eigen::Dynamic, Eigen::Dynamic>>("array_xb");
  bind_round_trip<Eigen::ArrayXXf>("array_xxf");
  bind_round_trip<Eigen::Array<std::int32_t, 2, Eigen::Dynamic, Eigen::RowMajor>>("array_2xi_c");
  bind_round_trip<Eigen::VectorXd>("vector_xd");
  bind_round_trip<Eigen::RowVectorXd>("row_vector_xd");
  bind_round_trip<Eigen::Vector3i>("vector_3i");
  bind_round_trip<Eigen::Matrix<std::int64_t, 1, 4>>("row_vector_4l");
  bind_round_trip<Eigen::Array<std::complex<double>, Eigen::Dynamic, 1>>("array_xcd");

  def("counted", &counted);
  def("counted_row_major", &counted_row_major);
  def(
      "last_result_data", +[] { return last_result_data; });
  def(
      "live_matrices", +[] { return live_matrices; });

  class_<keeper>("Keeper")
      .def("get", &keeper::get)
      .def("address", &keeper::address)
      .def(
          "as_ref", +[](keeper& k) { return Eigen::Ref<Eigen::MatrixXd const>(k.kept); })
      .def(
          "as_map", +[](keeper& k) {
            return Eigen::Map<Eigen::MatrixXd>(k.kept.data(), k.kept.rows(), k.kept.cols());
          });

  // What the C++ side sees of a view or a copy: address, extents, sum.
  def(
      "ref_seen", +[](Eigen::Ref<Eigen::MatrixXd const> m) {
        return seen(m.data(), m.rows(), m.cols(), m.sum());
      });
  def(
      "ref_seen_strict",
      +[](Eigen::Ref<Eigen::MatrixXd const> m) {
        return seen(m.data(), m.rows(), m.cols(), m.sum());
      },
      arg("m").noconvert());
  def(
      "ref_vector_seen", +[](Eigen::Ref<Eigen::VectorXd const> v) {
        return seen(v.data(), v.rows(), v.cols(), v.sum());
      });
  def(
      "ref_row_major_seen", +[](Eigen::Ref<row_major_xd const> const& m) {
        return seen(m.data(), m.rows(), m.cols(), m.sum());
      });
  def(
      "ref_copy", +[](Eigen::Ref<Eigen::MatrixXd const> m) -> Eigen::MatrixXd { return m; });

  // Writable references: each element (i, j) gets i * 10 + j added, so that a test sees which
  // element of its array the C++ side took for which.
  def(
      "ref_mark", +[](Eigen::Ref<Eigen::MatrixXd> m) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
          for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) += static_cast<double>(i * 10 + j);
        }
        return address_of(m.data());
      });
  def(
      "ref_mark_any_strides", +[](Eigen::Ref<Eigen::MatrixXd, 0, any_strides> m) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
          for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) += static_cast<double>(i * 10 + j);
        }
        return address_of(m.data());
      });
  def(
      "ref_vector_mark", +[](Eigen::Ref<Eigen::VectorXf> v) {
        for (Eigen::Index i = 0; i < v.size(); ++i) v(i) += static_cast<float>(i);
      });

  // Maps: the default (contiguous in the storage order), and strided ones.
  def(
      "map_mark", +[](Eigen::Map<row_major_xd> m) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
          for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) += static_cast<double>(i * 10 + j);
        }
        return address_of(m.data());
      });
  def(
      "map_seen", +[](Eigen::Map<Eigen::Matrix<double, 2, Eigen::Dynamic> const> m) {
        return seen(m.data(), m.rows(), m.cols(), m.sum());
      });
  def(
      "map_outer_mark", +[](Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>> m) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
          for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) += static_cast<double>(i * 10 + j);
        }
        return address_of(m.data());
      });
  def(
      "map_inner_mark", +[](Eigen::Map<Eigen::VectorXd, 0, Eigen::InnerStride<>> v) {
        for (Eigen::Index i = 0; i < v.size(); ++i) v(i) += static_cast<double>(i);
        return address_of(v.data());
      });

  // The first overload wants float64, the second float32: a float32 argument takes the second
  // without a conversion, a float64 one the first.
  def(
      "which", +[](Eigen::Ref<Eigen::MatrixXd const>) { return std::string("float64"); });
  def(
      "which", +[](Eigen::Ref<Eigen::MatrixXf const>) { return std::string("float32"); });

  // Matrices in containers: each element its own array, and each argument its own matrix.
  def(
      "columns", +[](Eigen::MatrixXd const& m) {
        std::vector<Eigen::VectorXd> columns;
        for (Eigen::Index j = 0; j < m.cols(); ++j) columns.emplace_back(m.col(j));
        return columns;
      });
  def(
      "sums", +[](std::vector<Eigen::VectorXd> const& vectors) {
        std::vector<double> sums;
        for (auto const& v : vectors) sums.push_back(v.sum());
        return sums;
      });

  // Conversions outside a call, as py::extract makes them.
  def(
      "extract_map_sum",
      +[](object const& o) { return extract<Eigen::Map<row_major_xd const>>(o).get().sum(); });
  def(
      "extract_ref_mark",
      +[](object const& o) { extract<Eigen::Ref<Eigen::MatrixXd>>(o).get().array() += 1; });
  def(
      "extract_sum", +[](object const& o) { return extract<Eigen::MatrixXd>(o).get().sum(); });

  // Without the interpreter lock: a view written, a copy and a matrix by value read.
  def(
      "unlocked",
      +[](Eigen::Ref<Eigen::MatrixXd> out, Eigen::Ref<Eigen::MatrixXd const> a, Eigen::MatrixXd b) {
        out = a + b;
      },
      release_gil());

  def(
      "strict_sum", +[](Eigen::MatrixXd const& m) { return m.sum(); }, arg("m").noconvert());
}
