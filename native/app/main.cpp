#include "startup.hpp"

int main() { app::start(); }
