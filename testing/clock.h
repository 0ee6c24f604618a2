// The time the tests' deadlines are kept by.
#ifndef KANATUNE_TESTING_CLOCK_H_
#define KANATUNE_TESTING_CLOCK_H_

#include <time.h>

// Milliseconds on a monotonic clock.
inline long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

#endif  // KANATUNE_TESTING_CLOCK_H_
