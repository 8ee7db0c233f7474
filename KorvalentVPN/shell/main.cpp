/*
 * Entry point: passes the arguments to `KorvalentVPNApp::run` and returns its result.
 */
#include "shell/KorvalentVPNApp.h"

int main(int argc, char* argv[])
{
    return KorvalentVPNApp::run(argc, argv);
}
