/*
 * Passes the command line to posix_main, whose result becomes the exit status.
 */
#include "app/posix_main.h"

int main(int argc, char** argv) { return ko::posix_main(argc, argv); }
