/*
 * Hands the command line to plotMain and exits with its result.
 */
#include "plot/entry.h"

int main(int argc, char** argv) { return pelorin::plotMain(argc, argv); }
