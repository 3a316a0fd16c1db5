# murmel_blas: a private copy of OpenBLAS that computes on the calling thread.
#
# The copy is linked statically and hidden, so a BLAS that the host uses is left alone. It is the
# pthread build, because Debian's serial one is not safe to call from several threads. That build
# would start a spinning worker pool when it is loaded; the linker hands the two functions that
# decide this to BlasThreads.cpp.

find_library(OPENBLAS_ARCHIVE libopenblas.a PATH_SUFFIXES openblas-pthread REQUIRED)
find_path(OPENBLAS_INCLUDE_DIR cblas.h PATH_SUFFIXES openblas-pthread REQUIRED)

add_library(murmel_blas_threads STATIC ${PROJECT_SOURCE_DIR}/cmake/BlasThreads.cpp)

add_library(murmel_blas STATIC IMPORTED GLOBAL)
set_target_properties(murmel_blas PROPERTIES IMPORTED_LOCATION ${OPENBLAS_ARCHIVE})
target_include_directories(murmel_blas INTERFACE ${OPENBLAS_INCLUDE_DIR})
target_link_libraries(murmel_blas INTERFACE murmel_blas_threads Threads::Threads)
target_link_options(murmel_blas INTERFACE LINKER:--wrap=blas_thread_init,--wrap=openblas_num_threads_env)
