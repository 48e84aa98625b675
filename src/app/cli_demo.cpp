// kinoroll --demo FOLDER: the demo project written without opening a window.
#include <iostream>
#include <stdexcept>

#include "app/cli.h"
#include "app/demo_project.h"

namespace kr {

int run_demo_command(const CliRequest& req) {
  try {
    std::cout << write_demo_project(*req.demo_folder) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kinoroll: the demo could not be written: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kr
