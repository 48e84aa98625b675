/*
 * Draws go through a Lock that holds the mutex; the direct calls make a temporary one each, so a
 * thread already holding a Lock must draw from that instead.
 */
#include "render/shared_random.h"

namespace kr {

SharedRandom::SharedRandom() : generator_(std::random_device{}()) {}

SharedRandom::Lock::Lock(SharedRandom& random) : lock_(random.mutex_), generator_(random.generator_) {}

std::mt19937_64& SharedRandom::Lock::engine() { return generator_; }

double SharedRandom::Lock::uniform(double lo, double hi) {
  // An empty, reversed or NaN range returns lo without advancing the generator.
  if (!(hi > lo)) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(generator_);
}

int SharedRandom::Lock::randint(int lo, int hi) {
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<int>(lo, hi)(generator_);
}

double SharedRandom::uniform(double lo, double hi) { return Lock(*this).uniform(lo, hi); }
int SharedRandom::randint(int lo, int hi) { return Lock(*this).randint(lo, hi); }

}  // namespace kr
