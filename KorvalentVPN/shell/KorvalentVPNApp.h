#pragma once

// The program: one QGuiApplication, one running instance per user, the translations of the
// system language, and the AppDelegate that builds the tray and the popover.
class KorvalentVPNApp
{
public:
    static int run(int argc, char* argv[]);
};
