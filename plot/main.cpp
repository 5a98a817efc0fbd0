/*
 * Passes the command line to plotMain and returns its status.
 */
#include "plot/plot_main.h"

int main(int argc, char** argv) { return pelorin::plotMain(argc, argv); }
