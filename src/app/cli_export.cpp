#include <iostream>

#include "app/cli.h"

namespace kr {

int run_export_command(const CliRequest&) {
  std::cerr << "kinoroll: --export is not available yet\n";
  return 1;
}

}  // namespace kr
