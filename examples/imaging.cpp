// Image kernels over NumPy arrays with py::ndarray: images come in without a copy, with their
// dtype, number of dimensions and channels checked at the boundary; results are new NumPy
// arrays filled in C++, or the caller's own array changed in place; the kernels run without the
// interpreter lock.
#include <corvane/python.hpp>
#include <corvane/python/ndarray.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace py = corvane::python;
using py::arg;

namespace imaging {

using gray_image = py::ndarray<float const, py::ndim<2>>;
using rgb_image = py::ndarray<std::uint8_t const, py::shape<-1, -1, 3>>;
using result_image = py::ndarray<float, py::numpy, py::ndim<2>>;

// Luminance of an 8-bit RGB image, as floats in [0, 1].
result_image to_gray(rgb_image const& rgb) {
  auto const in = rgb.view();
  Py_ssize_t const height = rgb.shape(0), width = rgb.shape(1);
  result_image gray = result_image::empty({height, width});
  auto const out = gray.view();
  {
    py::allow_threads unlocked;
    for (Py_ssize_t y = 0; y < height; ++y) {
      for (Py_ssize_t x = 0; x < width; ++x) {
        out(y, x) =
            (0.2126f * in(y, x, 0) + 0.7152f * in(y, x, 1) + 0.0722f * in(y, x, 2)) / 255.0f;
      }
    }
  }
  return gray;
}

// The mean over a (2r+1) x (2r+1) window, clipped at the borders, through a summed-area table.
result_image box_blur(gray_image const& image, int radius) {
  if (radius < 0) throw std::invalid_argument("the radius must not be negative");
  auto const in = image.view();
  Py_ssize_t const height = image.shape(0), width = image.shape(1);
  result_image blurred = result_image::empty({height, width});
  auto const out = blurred.view();
  {
    py::allow_threads unlocked;
    std::vector<double> sums(static_cast<std::size_t>((height + 1) * (width + 1)), 0.0);
    auto sum = [&](Py_ssize_t y, Py_ssize_t x) -> double& {
      return sums[static_cast<std::size_t>(y * (width + 1) + x)];
    };
    for (Py_ssize_t y = 0; y < height; ++y) {
      for (Py_ssize_t x = 0; x < width; ++x) {
        sum(y + 1, x + 1) = in(y, x) + sum(y, x + 1) + sum(y + 1, x) - sum(y, x);
      }
    }
    for (Py_ssize_t y = 0; y < height; ++y) {
      Py_ssize_t const top = std::max<Py_ssize_t>(0, y - radius);
      Py_ssize_t const bottom = std::min<Py_ssize_t>(height, y + radius + 1);
      for (Py_ssize_t x = 0; x < width; ++x) {
        Py_ssize_t const left = std::max<Py_ssize_t>(0, x - radius);
        Py_ssize_t const right = std::min<Py_ssize_t>(width, x + radius + 1);
        double const total =
            sum(bottom, right) - sum(top, right) - sum(bottom, left) + sum(top, left);
        out(y, x) = static_cast<float>(total / double((bottom - top) * (right - left)));
      }
    }
  }
  return blurred;
}

// Stretches the values of the caller's own image to [0, 1], in place.
void normalize(py::ndarray<float, py::ndim<2>> image) {
  auto const v = image.view();
  float low = v(0, 0), high = v(0, 0);
  for (Py_ssize_t y = 0; y < image.shape(0); ++y) {
    for (Py_ssize_t x = 0; x < image.shape(1); ++x) {
      low = std::min(low, v(y, x));
      high = std::max(high, v(y, x));
    }
  }
  float const range = high > low ? high - low : 1.0f;
  for (Py_ssize_t y = 0; y < image.shape(0); ++y) {
    for (Py_ssize_t x = 0; x < image.shape(1); ++x) v(y, x) = (v(y, x) - low) / range;
  }
}

// The counts of the 256 levels of an 8-bit image of any shape: a vector moved into the result
// array, which then owns it.
py::ndarray<std::int64_t, py::numpy> histogram(
    py::ndarray<std::uint8_t const, py::c_contig> image) {
  std::vector<std::int64_t> counts(256, 0);
  std::uint8_t const* const pixels = image.data();
  for (Py_ssize_t i = 0; i < image.size(); ++i) ++counts[pixels[i]];
  return py::ndarray<std::int64_t, py::numpy>(std::move(counts));
}

}  // namespace imaging

CORVANE_PYTHON_MODULE(imaging) {
  using namespace imaging;
  py::def("to_gray", &to_gray, arg("rgb"), "Luminance of an 8-bit RGB image, in [0, 1].");
  py::def("box_blur", &box_blur, arg("image"), arg("radius") = 1,
          "The mean over a square window of 2 * radius + 1 pixels a side.");
  py::def("normalize", &normalize, arg("image"),
          "Stretches the values of a float32 image to [0, 1], in place.");
  py::def("histogram", &histogram, arg("image"), "The counts of the 256 levels of an image.");
}
