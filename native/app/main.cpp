#include <string>
#include <vector>

#include "startup.hpp"

int main(int argc, char** argv) {
  // Every argument is a link handed to the application (a launcher's %u).
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i) links.emplace_back(argv[i]);
  app::start(std::move(links));
}
