#include "Popover.h"

#include "shell/AppMetrics.h"
#include "shell/PopupPlacement.h"
#include "shell/components/Color.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QKeyEvent>

namespace {
const QUrl contentUrl(QStringLiteral("qrc:/qt/qml/Korvalent/shell/ContentView.qml"));
}

Popover::Popover(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

Popover::~Popover() = default;

void Popover::setContent(Mode mode)
{
    m_mode = mode;
    m_view = std::make_unique<QQuickView>(m_engine, nullptr);
    m_view->setTitle(QStringLiteral("Korvalent VPN"));
    m_view->setColor(colorFromHex(QString::fromLatin1(mainBackgroundHex)));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(windowSize);
    m_view->setMinimumSize(windowSize);
    m_view->setMaximumSize(windowSize);
    if (mode == Mode::popup)
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        m_view->setFlags(Qt::Window);
    m_view->setSource(contentUrl);

    connect(m_view.get(), &QWindow::visibleChanged, this, &Popover::shownChanged);
    connect(m_view.get(), &QWindow::activeChanged, this, [this] {
        if (m_mode == Mode::popup && isShown() && !m_view->isActive()) {
            m_outsideClose.start();
            performClose();
        }
    });
    m_view->installEventFilter(this);
    connect(m_view.get(), &QQuickWindow::frameSwapped, this, &Popover::firstFrameSwapped,
            Qt::SingleShotConnection);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.get() && event->type() == QEvent::Close && m_mode == Mode::window)
        Q_EMIT windowClosedByUser();
    // The desktop's Quit keys, Ctrl+Q wherever the desktop names none. Looked for here rather
    // than through a shortcut: a widget application matches shortcuts of widget windows only.
    if (watched == m_view.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Quit)
            || (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier)) {
            Q_EMIT quitRequested();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool Popover::isShown() const
{
    return m_view && m_view->isVisible();
}

void Popover::show(const QRect& anchor)
{
    if (!m_view)
        return;
    if (m_mode == Mode::popup) {
        const QPoint cursor = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? cursor : anchor.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            m_view->setPosition(popupPosition(anchor, cursor, screen->availableGeometry(), windowSize));
    }
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void Popover::performClose()
{
    if (!isShown() || m_closing)
        return;
    m_closing = true;
    const bool granted = !m_delegate || m_delegate->popoverShouldClose(this);
    if (granted)
        m_view->hide();
    m_closing = false;
}

bool Popover::closedByOutsideClickWithin(int ms) const
{
    return m_outsideClose.isValid() && !m_outsideClose.hasExpired(ms);
}

QQuickItem* Popover::rootItem() const
{
    return m_view ? m_view->rootObject() : nullptr;
}
