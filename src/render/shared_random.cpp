#include "render/shared_random.h"

namespace kr {

namespace {

std::mutex& generator_mutex() {
  static std::mutex m;
  return m;
}

std::mt19937_64& generator() {
  static std::mt19937_64 g{std::random_device{}()};
  return g;
}

}  // namespace

SharedRandom::Lock::Lock() : lock_(generator_mutex()) {}

std::mt19937_64& SharedRandom::Lock::engine() { return generator(); }

double SharedRandom::Lock::uniform(double lo, double hi) {
  if (!(hi > lo)) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(generator());
}

int SharedRandom::Lock::randint(int lo, int hi) {
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<int>(lo, hi)(generator());
}

double SharedRandom::uniform(double lo, double hi) { return Lock().uniform(lo, hi); }
int SharedRandom::randint(int lo, int hi) { return Lock().randint(lo, hi); }

}  // namespace kr
