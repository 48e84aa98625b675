#include <iostream>

#include "app/cli.h"

namespace kr {

int run_frame_command(const CliRequest&) {
  std::cerr << "kinoroll: --frame is not available yet\n";
  return 1;
}

}  // namespace kr
