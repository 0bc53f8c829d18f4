// The number of processors, optionally overridden by the OpenMP variables
// OMP_NUM_THREADS and OMP_THREAD_LIMIT.
#ifndef RERID_LIB_NPROC_H
#define RERID_LIB_NPROC_H

enum nproc_query {
  NPROC_ALL,                 // processors configured
  NPROC_CURRENT,             // processors online
  NPROC_CURRENT_OVERRIDABLE  // OMP_NUM_THREADS when set, else online; limited by OMP_THREAD_LIMIT
};

// The processor count for QUERY, at least 1.
unsigned long num_processors(enum nproc_query query);

#endif
