#include "commands.h"
#include "platform.h"

#include <iostream>

int main(int argc, char *argv[]) {
    return cli::run(cli::program_arguments(argc, argv), std::cout, std::cerr);
}
