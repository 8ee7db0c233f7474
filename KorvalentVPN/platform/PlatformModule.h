#pragma once

#include <QString>

// The parts of the platform layer that stand on GLib's stack of system libraries live in
// modules of their own, loaded the first time they are needed: NetworkManager through libnm
// (which brings GnuTLS, udev and more) and the Secret Service through libsecret. A run that
// never needs one never maps those libraries, and none of them is loaded or relocated before
// the first frame. Each module exports factories with C linkage; everything else it uses
// comes from the core, which the program exports to it (and the core library of the tests
// exports by itself).
//
// A module is looked for next to the binary that holds the core (the program, or the core
// library that the tests link: both sit beside the modules in the build tree), then next to
// the program, then where `cmake --install` puts it, relative to the program. It is loaded
// once, with all its symbols bound at load (a module that does not fit the program fails to
// load instead of failing later), and never unloaded: GLib's types cannot be unregistered.
// Main thread only.
class PlatformModule
{
public:
    // The factory `symbol` of the module `name` (e.g. "korvalent_networkmanager", the file
    // "libkorvalent_networkmanager.so"), loading the module on the first call. Null when it
    // cannot be had, with why in `error`: where it was looked for, or what the loader said.
    static void* resolve(const QString& name, const char* symbol, QString* error);

    // Tests: look only in `directory` from now on; the empty text restores the usual places.
    // Modules already loaded stay loaded.
    static void setSearchDirectoryForTests(const QString& directory);
};
