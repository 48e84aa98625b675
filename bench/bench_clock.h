#pragma once
// Processor-time clocks for the benchmarks: on a machine shared with compilers they are
// steadier than the wall clock.
#include <time.h>

namespace kr::bench {

// Seconds of processor time of the whole process (all threads) or of the calling thread
// (blind to helper threads such as the audio device's).
inline double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace kr::bench
