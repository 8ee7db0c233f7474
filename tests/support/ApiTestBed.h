#pragma once

#include "support/TestHttpServer.h"

#include <QStringList>
#include <QVariantMap>
#include <QTemporaryDir>

// The REST client pointed at a TestHttpServer on 127.0.0.1, over a fresh app state.
//
// reset() (call it in each test's init()) gives: an empty settings file in a temporary
// folder, an in-memory secret store, a new StoreVM and a new ApiService::shared() whose one
// mirror is the server's "/config", which names the server itself as the base address. The
// server's canned replies and recorded requests are cleared. From then on it collects what
// the user and the diagnostics would see: printed lines, toasts, the loader's changes and
// the analytics events.
//
//     ApiTestBed bed;                    // a member of the test class
//     void init() { QVERIFY(bed.reset()); }
//     bed.server.setReply("GET", "/api/v1/system/", {200, "{}"});
//     bed.primeBaseAddress();            // optional: discovery done, requests go out at once
class ApiTestBed
{
public:
    ApiTestBed();
    ~ApiTestBed();

    TestHttpServer server;
    QStringList lines;   // diagnostic lines printed on standard output
    QStringList toasts;  // texts handed to Toast
    QList<bool> loader;  // every change of LoaderVM::show
    // Analytics events as "name" followed by " key=value" for each parameter, sorted.
    QStringList events;
    QStringList eventNames() const;

    // Also waits until the loader of an earlier test is hidden.
    bool reset();
    // The mirror document naming base as the service's address.
    static QByteArray configDocument(const QString& base);
    // Runs discovery once so that apiUrl is known, then forgets the requests it made.
    bool primeBaseAddress();
    // Installs the mirror reply again (after a test changed the replies).
    void serveConfig();
    // A state object restored with this token already stored: signed in without the
    // account reload that a new token starts.
    void signedIn(const QString& token);
    // The loader was shown and is hidden again.
    bool loaderShownThenHidden() const;
    // Lines printed so far that contain text.
    bool printed(const QString& text) const;

private:
    void recordEvent(const QString& name, const QVariantMap& parameters);

    QTemporaryDir m_dir;
};
