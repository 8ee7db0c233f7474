#pragma once

// Shared by the review renderers (not tests): shows the root view in an offscreen window of
// the popup's size and writes PNG snapshots of it into one folder.

#include "shell/AppMetrics.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTextStream>

class RootViewRenderer
{
public:
    RootViewRenderer(QQmlEngine& engine, const QDir& out)
        : m_out(out)
        , m_view(&engine, nullptr)
    {
        QDir().mkpath(m_out.absolutePath());
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.resize(windowSize);
        m_view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Korvalent/shell/ContentView.qml")));
        if (ready())
            m_view.show();
    }

    bool ready() const { return m_view.status() == QQuickView::Ready; }
    QQuickView& view() { return m_view; }
    int written() const { return m_written; }

    // Writes <out>/<name>.png and prints its path.
    void shot(const QString& name)
    {
        const QString path = m_out.filePath(name + QStringLiteral(".png"));
        if (m_view.grabWindow().save(path)) {
            QTextStream(stdout) << path << '\n';
            ++m_written;
        }
    }

    // Lets animations and timers run for ms milliseconds.
    static void wait(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(ms))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

private:
    QDir m_out;
    QQuickView m_view;
    int m_written = 0;
};
