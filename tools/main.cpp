// krvctl's entry: the arguments and the standard streams go to runKrvctl().
#include <iostream>
#include <string>
#include <vector>

#include "tools/Krvctl.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return krvctl::runKrvctl(args, std::cout, std::cerr, std::cin);
}
