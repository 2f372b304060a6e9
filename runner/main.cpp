// hollisend: the console runner of the translated game.
#include "include/mlv_game_abi.h"
#include "platform/crash.h"
#include "runner/runner_main.h"

namespace {

struct Args {
  int argc;
  char** argv;
};

int run(void* p) {
  auto* a = static_cast<Args*>(p);
  return hollisend::runner_main(a->argc, a->argv, mlv_game_attach_v1, mlv_game_identity_v1);
}

}  // namespace

int main(int argc, char** argv) {
  Args args{argc, argv};
  // Guest calls nest on the host stack: the run gets a large one.
  return platform::run_with_large_stack(hollisend::kGuestStackBytes, run, &args);
}
