/*
 * Hands the command line to bench_main and returns its exit status.
 */
#include "commands.h"

int main(int argc, char **argv) {
    return bench_main(argc, argv);
}
