// Keeps our private OpenBLAS on the calling thread; see Blas.cmake.
extern "C" {

int __wrap_openblas_num_threads_env() {  // NOLINT(bugprone-reserved-identifier)
    return 1;
}

int __wrap_blas_thread_init() {  // NOLINT(bugprone-reserved-identifier)
    return 0;
}
}
