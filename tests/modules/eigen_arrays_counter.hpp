// Included by Eigen inside the class body of every Eigen::Matrix of the eigen_arrays module
// (EIGEN_MATRIX_PLUGIN): a member that counts the matrices alive, so that the tests can tell
// when a result array lets its matrix go.
eigen_arrays_live_matrix live_matrix_;
