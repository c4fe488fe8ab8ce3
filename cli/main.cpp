/*
 * Runs the command line on the platform's streams and returns its status.
 */
#include "commands.h"
#include "platform.h"

int main(int argc, char *argv[]) {
    cli::StandardStreams streams;
    return cli::run(cli::program_arguments(argc, argv), streams.out(), streams.err());
}
