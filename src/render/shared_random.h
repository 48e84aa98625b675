#pragma once
// The pseudo-random generator of one engine context, seeded once when the context is
// made and never reseeded: effects that jitter (focus lines, caption vibration) draw
// from it, so every frame differs. Safe to use from the preview and the export worker
// at once.
#include <mutex>
#include <random>

namespace kr {

class SharedRandom {
 public:
  SharedRandom();
  SharedRandom(const SharedRandom&) = delete;
  SharedRandom& operator=(const SharedRandom&) = delete;

  // Holds the generator for a batch of draws (e.g. all lines of one frame).
  class Lock {
   public:
    explicit Lock(SharedRandom& random);
    double uniform(double lo, double hi);  // [lo, hi)
    int randint(int lo, int hi);           // lo..hi inclusive
    std::mt19937_64& engine();

   private:
    std::unique_lock<std::mutex> lock_;
    std::mt19937_64& generator_;
  };

  double uniform(double lo, double hi);
  int randint(int lo, int hi);

 private:
  std::mutex mutex_;
  std::mt19937_64 generator_;
};

}  // namespace kr
