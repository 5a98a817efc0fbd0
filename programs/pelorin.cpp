/*
 * Hands the command line to pelorinMain and exits with its result.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return pelorin::pelorinMain(argc, argv); }
