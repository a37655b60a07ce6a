/*
 * The program's entry point: everything happens in RunDrenavo, whose result is the exit status.
 */
#include "shell/TStartup.h"

int main(int argc, char** argv) {
    return RunDrenavo(argc, argv);
}
