/*
 * Hands control to run_kelmora, whose result becomes the exit status.
 */
#include "startup.h"

int main(int argc, char *argv[]) {
    return run_kelmora(argc, argv);
}
