#pragma once
// The one pseudo-random generator of the process, seeded once at first use and never
// reseeded: effects that jitter (focus lines, caption vibration) draw from it, so every
// frame differs. Safe to use from the preview and the export worker at once.
#include <mutex>
#include <random>

namespace kr {

class SharedRandom {
 public:
  // Holds the generator for a batch of draws (e.g. all lines of one frame).
  class Lock {
   public:
    Lock();
    double uniform(double lo, double hi);  // [lo, hi)
    int randint(int lo, int hi);           // lo..hi inclusive
    std::mt19937_64& engine();

   private:
    std::unique_lock<std::mutex> lock_;
  };

  static double uniform(double lo, double hi);
  static int randint(int lo, int hi);
};

}  // namespace kr
