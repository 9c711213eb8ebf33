/*
 * Hands the command line to run_program and returns its exit code.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return ulvas::run_program(argc, argv); }
