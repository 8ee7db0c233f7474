// The floor that bench_startup measures the app against: a bare Qt Quick window of the
// app's size and background, with nothing in it, built with the same Qt and flags. It prints
// "first frame" when its first frame has been rendered and then waits to be ended.

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(QColor(0x0f, 0x0f, 0x0f));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(370, 800);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
    }, Qt::SingleShotConnection);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nRectangle { width: 370; height: 800; color: \"#0f0f0f\" }\n", QUrl());
    view.setContent(QUrl(), &component, component.create());
    view.show();
    return QGuiApplication::exec();
}
