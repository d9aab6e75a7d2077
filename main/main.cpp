#include <cstdio>
#include <cstdlib>

namespace kvx {
int main(int argc, char** argv);
}

int main(int argc, char** argv) {
  const int status = kvx::main(argc, argv);
  // Page calls run on detached threads (a download may still be streaming); end the
  // process here rather than run static destructors underneath them.
  std::fflush(nullptr);
  std::_Exit(status);
}
