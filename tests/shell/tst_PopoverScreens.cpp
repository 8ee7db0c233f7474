#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppMetrics.h"
#include "shell/Popover.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"
#include "support/QuickItems.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// The window on screens of two sizes (the test's platform has a 1920 x 1080 monitor and a
// 1366 x 768 laptop screen to its right): it keeps its 370 x 800 where that fits, and where it
// does not, the window and the whole interface in it are scaled down to fit, on the screen
// of the tray icon or of the cursor. The tab bar stays in reach.
class tst_PopoverScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;

    static QScreen* screenNamed(const QString& name)
    {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == name)
                return screen;
        }
        return nullptr;
    }

    std::unique_ptr<Popover> popover(Popover::Mode mode)
    {
        auto popover = std::make_unique<Popover>(m_engine.get());
        popover->setContent(mode);
        return popover;
    }

    // The profile tab's button, once the layers under the splash are built.
    static QQuickItem* profileTab(Popover& popover)
    {
        QQuickItem* button = nullptr;
        const bool found = QTest::qWaitFor([&] {
            button = findItem(popover.rootItem(), QStringLiteral("tab.profile"));
            return button && button->isVisible();
        }, 10000);
        return found ? button : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        if (!screenNamed(QStringLiteral("laptop")) || !screenNamed(QStringLiteral("monitor")))
            QSKIP("the platform has not the test's two screens (QT_QPA_PLATFORM=offscreen:configfile=two-screens.json)");
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        StoreVM::shared().setSelectedTab(Tab::home);
    }

    void cleanup()
    {
        m_engine.reset();
        StoreVM::shared().setSelectedTab(Tab::home);
    }

    // Where it opens decides its size: the screen of the tray icon when the tray tells where
    // that is, else the screen of the cursor.
    void sizeFollowsTheScreen_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        const int popup = int(Popover::Mode::popup);
        const int window = int(Popover::Mode::window);
        // 768 high: scaled by 768 / 800.
        QTest::newRow("popup, cursor on the laptop") << popup << QPoint(2620, 5) << QRect() << "laptop" << QSize(355, 768);
        QTest::newRow("popup, cursor on the monitor") << popup << QPoint(700, 5) << QRect() << "monitor" << QSize(370, 800);
        QTest::newRow("popup, icon on the laptop, cursor on the monitor")
            << popup << QPoint(700, 5) << QRect(3220, 0, 24, 24) << "laptop" << QSize(355, 768);
        QTest::newRow("popup, icon on the monitor, cursor on the laptop")
            << popup << QPoint(2620, 5) << QRect(1800, 1056, 24, 24) << "monitor" << QSize(370, 800);
        // The platform frames normal windows with 2 px on each side: 764 high is left.
        QTest::newRow("window, cursor on the laptop") << window << QPoint(2620, 5) << QRect() << "laptop" << QSize(353, 764);
        QTest::newRow("window, cursor on the monitor") << window << QPoint(700, 5) << QRect() << "monitor" << QSize(370, 800);
    }
    void sizeFollowsTheScreen()
    {
        QFETCH(int, mode);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, anchor);
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QCursor::setPos(cursor);
        auto shown = popover(Popover::Mode(mode));
        QQuickView* view = shown->view();
        shown->show(anchor);
        QVERIFY(QTest::qWaitForWindowExposed(view));

        QCOMPARE(view->screen()->name(), screen);
        QCOMPARE(view->size(), size);
        // Neither bigger nor smaller on a user's resize.
        QCOMPARE(view->minimumSize(), size);
        QCOMPARE(view->maximumSize(), size);
        const QRect available = screenNamed(screen)->availableGeometry();
        QVERIFY2(available.contains(view->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(view->frameGeometry().x()).arg(view->frameGeometry().y()).arg(view->frameGeometry().width()).arg(view->frameGeometry().height())));

        // The whole interface is in the window, at one scale for both directions, and the tab
        // bar at its foot answers a click.
        QQuickItem* tab = profileTab(*shown);
        QVERIFY(tab);
        // The splash over it has gone.
        QQuickItem* splash = findItem(shown->rootItem(), QStringLiteral("splashLayer"));
        QVERIFY(splash);
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);
        QQuickItem* root = shown->rootItem();
        QTRY_COMPARE(root->size(), QSizeF(size));
        QQuickItem* main = root->property("mainView").value<QQuickItem*>();
        QVERIFY(main);
        QCOMPARE(main->size(), QSizeF(windowSize));
        const QRectF drawn = main->mapRectToScene(QRectF(QPointF(), main->size()));
        QVERIFY(QRectF(QPointF(), QSizeF(view->size())).contains(drawn));
        QVERIFY(qAbs(drawn.width() - size.width()) < 1.0 || qAbs(drawn.height() - size.height()) < 1.0);
        const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
        QVERIFY(QRectF(QPointF(), QSizeF(view->size())).contains(centre));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(StoreVM::shared().selectedTab(), Tab::profile);
    }

    // The same window opened again on the other screen takes that screen's size.
    void reopenedOnTheOtherScreen()
    {
        auto shown = popover(Popover::Mode::popup);
        QQuickView* view = shown->view();
        QCursor::setPos(QPoint(2620, 5));
        shown->show();
        QTRY_COMPARE(view->size(), QSize(355, 768));
        view->hide();
        QCursor::setPos(QPoint(700, 5));
        shown->show();
        QTRY_COMPARE(view->size(), QSize(370, 800));
        QVERIFY(screenNamed(QStringLiteral("monitor"))->availableGeometry().contains(view->geometry()));
        QTRY_COMPARE(shown->rootItem()->property("interfaceScale").toReal(), 1.0);
        view->hide();
        QCursor::setPos(QPoint(2620, 5));
        shown->show();
        QTRY_COMPARE(view->size(), QSize(355, 768));
        QVERIFY(screenNamed(QStringLiteral("laptop"))->availableGeometry().contains(view->geometry()));
        QTRY_COMPARE(shown->rootItem()->property("interfaceScale").toReal(), 355.0 / 370.0);
    }

    // The screen shrinks under the open window (a resolution change to 1024 x 600, reported as
    // the screen's new available area): it is scaled and placed again as if opened there,
    // wholly inside, its tab bar in reach; a change of another screen leaves it alone; the
    // screen's old size gives it back its old size. The platform cannot change its screens
    // while it runs, so the test reports the change as the screen would; as the screen itself
    // keeps its size, a normal window, which fits its screen again whenever it is exposed, is
    // checked at once.
    void refitsWhenItsScreenChanges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        // 600 high: scaled by 600 / 800; a framed window by 596 / 800.
        QTest::newRow("popup") << int(Popover::Mode::popup) << QSize(355, 768) << QSize(277, 600);
        QTest::newRow("window") << int(Popover::Mode::window) << QSize(353, 764) << QSize(275, 596);
    }
    void refitsWhenItsScreenChanges()
    {
        QFETCH(int, mode);
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QScreen* laptop = screenNamed(QStringLiteral("laptop"));
        const QRect full = laptop->availableGeometry();
        // By a tray in the bottom right corner, which a shrink leaves off-screen.
        QCursor::setPos(QPoint(full.right() - 40, full.bottom() - 20));
        auto shown = popover(Popover::Mode(mode));
        QQuickView* view = shown->view();
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->size(), before);
        QQuickItem* tab = profileTab(*shown);
        QVERIFY(tab);
        QQuickItem* splash = findItem(shown->rootItem(), QStringLiteral("splashLayer"));
        QVERIFY(splash);
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);

        Q_EMIT screenNamed(QStringLiteral("monitor"))->availableGeometryChanged(QRect(0, 0, 800, 600));
        QCOMPARE(view->size(), before);

        const QRect small(full.topLeft(), QSize(1024, 600));
        Q_EMIT laptop->availableGeometryChanged(small);
        QCOMPARE(view->size(), after);
        QCOMPARE(view->minimumSize(), after);
        QCOMPARE(view->maximumSize(), after);
        const QRect frame = view->frameGeometry();
        QVERIFY2(small.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        if (Popover::Mode(mode) == Popover::Mode::window)
            return;
        QTRY_COMPARE(shown->rootItem()->size(), QSizeF(after));
        const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
        QVERIFY(QRectF(QPointF(), QSizeF(view->size())).contains(centre));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(StoreVM::shared().selectedTab(), Tab::profile);

        Q_EMIT laptop->availableGeometryChanged(full);
        QTRY_COMPARE(view->size(), before);
        QVERIFY(full.contains(view->frameGeometry()));
    }
};

QTEST_MAIN(tst_PopoverScreens)
#include "tst_PopoverScreens.moc"
