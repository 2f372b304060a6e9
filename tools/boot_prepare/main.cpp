/*
 * Hands the command-line arguments, less the program name, to the boot preparation and returns its
 * exit code.
 */
#include <iostream>

#include "platform/file.h"
#include "tools/boot_prepare/boot_prepare.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::command_line_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  const int code = mlv_disc::boot_prepare_main(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
